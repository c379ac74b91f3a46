// The request decoder: any line decodes or fails with a fixed fault text; a decoded request's id
// and params come back equal through a reply line; a fault of the JSON syntax is the one the
// plain reader finds, in the same column; and the -32700 reply carries the fault text intact.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fault_texts.h"
#include "json/parser.h"
#include "json/value.h"
#include "rpc/method_outcome.h"
#include "rpc/reply.h"
#include "rpc/request.h"

using namespace tamrix;

namespace {

// Reads a reply line back; it must be an object with exactly the members a reply has.
json::Object read_reply(const std::string& line) {
  fuzz::check(line.find('\n') == std::string::npos, "reply spans lines", line);
  auto parsed = json::parse(line);
  if (!parsed.has_value() || !parsed->is_object()) fuzz::fail("reply is not a JSON object", line);
  json::Object reply = std::move(parsed->as_object());
  const json::Value* version = reply.find("jsonrpc");
  fuzz::check(version != nullptr && *version == json::Value("2.0"), "reply without jsonrpc 2.0",
              line);
  fuzz::check(reply.size() == 3 && reply.find("id") != nullptr, "reply members wrong", line);
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto request = decode_request(line);
  auto plain = json::parse(line);

  if (!request.has_value()) {
    const json::ParseError& error = request.error();
    fuzz::check(fuzz::is_request_fault(error.description), "fault text not in the table",
                error.description);
    fuzz::check_column(error, size);
    // A fourth array element is "trailing characters" to the decoder alone.
    if (fuzz::is_syntax_fault(error.description) && error.description != "trailing characters") {
      fuzz::check(!plain.has_value() && plain.error() == error,
                  "syntax fault differs from the reader's", error.to_string());
    }
    const std::string reply_text =
        reply_line(json::Value(), unexpected(RpcError{kParseError, error.to_string()}));
    json::Object reply = read_reply(reply_text);
    const json::Value* fault = reply.find("error");
    fuzz::check(fault != nullptr && fault->is_object(), "fault reply without error", reply_text);
    const json::Value* message = fault->as_object().find("message");
    fuzz::check(message != nullptr && *message == json::Value(error.to_string()),
                "fault message altered in the reply", reply_text);
    fuzz::check(*reply.find("id") == json::Value(), "fault reply with an id", reply_text);
    return 0;
  }

  // Whatever decodes is one JSON text, an object or an array.
  fuzz::check(plain.has_value() && (plain->is_object() || plain->is_array()),
              "decoded a line the reader refuses", line);
  if (plain->is_object()) {
    const json::Object& object = plain->as_object();
    const json::Value* method = object.find("method");
    fuzz::check(method != nullptr && *method == json::Value(request->method), "method differs",
                line);
    const json::Value* id = object.find("id");
    fuzz::check((id != nullptr ? *id : json::Value()) == request->id, "id differs", line);
    const json::Value* params = object.find("params");
    fuzz::check((params != nullptr ? *params : json::Value()) == request->params, "params differ",
                line);
  } else {
    const json::Array& array = plain->as_array();
    fuzz::check(array.size() == 2 || array.size() == 3, "array request of wrong length", line);
    fuzz::check(array[0] == request->id && array[1] == json::Value(request->method),
                "array request read wrong", line);
    fuzz::check((array.size() == 3 ? array[2] : json::Value()) == request->params,
                "array params differ", line);
  }

  // The echo of the params under the request's id.
  const std::string reply_text = reply_line(request->id, request->params);
  json::Object reply = read_reply(reply_text);
  fuzz::check(*reply.find("id") == request->id, "id not echoed equal", reply_text);
  const json::Value* result = reply.find("result");
  fuzz::check(result != nullptr && *result == request->params, "params not echoed equal",
              reply_text);
  return 0;
}
