// Request: one decoded request line, and the decoder that checks its shape while reading it.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "json/parse_error.h"
#include "json/value.h"

namespace tamrix {

struct Request {
  json::Value id;  // null when the line had no id or gave null
  std::string method;
  json::Value params;  // null when absent
};

// Decodes one line as a request: an object with the members "id" (any value), "method" (a
// string, required) and "params" (any value), other members being read and ignored; or an array
// of id, method and, optionally, params. A member given twice fails, even when the first one
// was null.
//
// The fault is the first one met when reading the line from left to right, as a streaming
// decoder meets it: `{"method":5,"x":tru}` fails on the 5, `{"x":tru,"method":5}` on "tru".
// Its to_string() is the message of the reply to an undecodable line.
Result<Request, json::ParseError> decode_request(std::string_view line);

}  // namespace tamrix
