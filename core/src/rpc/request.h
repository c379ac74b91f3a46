// Request: one decoded request line, and the decoder that checks its shape while reading it.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "json/parse_error.h"
#include "json/reader.h"
#include "json/rewriter.h"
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

// A request line decoded by a RequestDecoder: `id` and `params` as compact JSON text in the
// writer's form ("null" when absent; `id` also when it was null), exactly what writing the
// values of decode_request's Request gives. The views point into the decoder and stay valid
// until its next decode.
struct RequestText {
  std::string_view id;
  std::string_view method;
  std::string_view params;
};

// The decoder behind decode_request, which builds no value tree: a request's id and params are
// rewritten straight into text that a reply can carry as it is. Same rules, faults and columns
// as decode_request. Its buffers are kept from one line to the next; one thread at a time.
class RequestDecoder {
 public:
  // With kKnownValid the caller vouches that `line` is valid UTF-8, which saves checking it again.
  Result<RequestText, json::ParseError> decode(
      std::string_view line, json::Reader::Utf8 utf8 = json::Reader::Utf8::kCheck);
  // Lets go of buffers that a very large request has left behind.
  void trim();

 private:
  json::Rewriter rewriter_;
  std::string id_;
  std::string method_;
  std::string params_;
  std::string ignored_;
};

}  // namespace tamrix
