// The request decoder and the echo path: any line decodes or fails with a fixed fault text at a
// column inside it. A fault of the JSON syntax is the one the plain reader finds, in the same
// column. A decoded line is the plain reading of it, and the echo reply built from the
// decoder's texts is byte for byte the reply written from the plain reading's values. The
// -32700 reply carries the fault text unchanged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "fault_texts.h"
#include "json/parser.h"
#include "json/reader.h"
#include "json/value.h"
#include "rpc/method_outcome.h"
#include "rpc/reply.h"
#include "rpc/request.h"

using namespace tamrix;

namespace {

// A decoder kept from one line to the next, as the service keeps its own.
RequestDecoder& decoder() {
  static RequestDecoder kept;
  return kept;
}

// What the echo path answers for `line`: the success line it appends, without "\n", or the
// -32700 reply line.
struct FastAnswer {
  std::optional<json::ParseError> fault;
  std::string method;
  std::string reply;
};

FastAnswer fast_answer(std::string_view line, json::Reader::Utf8 utf8) {
  FastAnswer answer;
  auto text = decoder().decode(line, utf8);
  if (!text.has_value()) {
    answer.fault = text.error();
    answer.reply =
        reply_line(json::Value(), unexpected(RpcError{kParseError, text.error().to_string()}));
  } else {
    answer.method = std::string(text->method);
    append_result_line(text->id, text->params, answer.reply);
    fuzz::check(!answer.reply.empty() && answer.reply.back() == '\n', "result line unended",
                answer.reply);
    answer.reply.pop_back();
  }
  if (line.size() > 1024) decoder().trim();
  return answer;
}

// The request as the plain reader's value shows it, when it has the shape of one.
std::optional<Request> plain_request(const json::Value& value) {
  Request request;
  if (value.is_object()) {
    const json::Object& object = value.as_object();
    const json::Value* method = object.find("method");
    if (method == nullptr || !method->is_string()) return std::nullopt;
    request.method = method->as_string();
    if (const json::Value* id = object.find("id")) request.id = *id;
    if (const json::Value* params = object.find("params")) request.params = *params;
    return request;
  }
  if (!value.is_array()) return std::nullopt;
  const json::Array& array = value.as_array();
  if (array.size() < 2 || array.size() > 3 || !array[1].is_string()) return std::nullopt;
  request.id = array[0];
  request.method = array[1].as_string();
  if (array.size() == 3) request.params = array[2];
  return request;
}

void check_fault_reply(const std::string& reply_text, const json::ParseError& error) {
  fuzz::check(reply_text.find('\n') == std::string::npos, "reply spans lines", reply_text);
  auto reply = json::parse(reply_text);
  fuzz::check(reply.has_value() && reply->is_object(), "fault reply is not an object", reply_text);
  const json::Value* fault = reply->as_object().find("error");
  fuzz::check(fault != nullptr && fault->is_object(), "fault reply without error", reply_text);
  const json::Value* message = fault->as_object().find("message");
  fuzz::check(message != nullptr && *message == json::Value(error.to_string()),
              "fault message altered in the reply", reply_text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const FastAnswer fast = fast_answer(line, json::Reader::Utf8::kCheck);
  // The service vouches for the lines it reads, all of them checked as UTF-8.
  if (is_valid_utf8(line)) {
    const FastAnswer vouched = fast_answer(line, json::Reader::Utf8::kKnownValid);
    fuzz::check(vouched.reply == fast.reply, "a line vouched for as UTF-8 is answered otherwise",
                vouched.reply + " / " + fast.reply);
  }
  auto request = decode_request(line);
  auto plain = json::parse(line);

  if (fast.fault.has_value()) {
    const json::ParseError& error = *fast.fault;
    fuzz::check(!request.has_value() && request.error() == error,
                "decode_request and the decoder disagree", error.to_string());
    fuzz::check(fuzz::is_request_fault(error.description), "fault text not in the table",
                error.description);
    fuzz::check_column(error, size);
    // A fourth array element is "trailing characters" to the decoder alone.
    if (fuzz::is_syntax_fault(error.description) && error.description != "trailing characters") {
      fuzz::check(!plain.has_value() && plain.error() == error,
                  "syntax fault differs from the reader's", error.to_string());
    }
    check_fault_reply(fast.reply, error);
    return 0;
  }

  // Whatever decodes is one JSON text with the shape of a request.
  if (!plain.has_value()) fuzz::fail("decoded a line the reader refuses", line);
  const std::optional<Request> expected = plain_request(*plain);
  if (!expected.has_value()) fuzz::fail("decoded a line without a request's shape", line);
  fuzz::check(request.has_value() && request->method == expected->method &&
                  request->id == expected->id && request->params == expected->params,
              "decode_request differs from the plain reading", line);
  fuzz::check(fast.method == expected->method, "method differs", line);
  const std::string exact = reply_line(expected->id, expected->params);
  fuzz::check(fast.reply == exact, "echo reply differs from the exact one",
              fast.reply + " / " + exact);
  return 0;
}
