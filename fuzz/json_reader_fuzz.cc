// The JSON reader, writer and rewriter: any bytes either read as a value that writes and reads
// back equal, or fail with one of the fixed fault texts at a column inside the text. The
// rewriter, which writes a value without building it, gives the writer's text of the value the
// reader reads, or the reader's own fault; with the text vouched for as UTF-8 too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "fault_texts.h"
#include "json/parser.h"
#include "json/reader.h"
#include "json/rewriter.h"
#include "json/value.h"
#include "json/writer.h"

using namespace tamrix;

namespace {

// A rewriter kept from one input to the next, as the service keeps its own.
json::Rewriter& rewriter() {
  static json::Rewriter kept;
  return kept;
}

// What the rewriter makes of `text`: its output, or its fault.
Result<std::string, json::ParseError> rewrite(std::string_view text, json::Reader::Utf8 utf8) {
  json::Reader reader(text, utf8);
  std::string out;
  if (!rewriter().rewrite(reader, out, 1) || !reader.read_end()) {
    return unexpected(reader.take_error());
  }
  return out;
}

void check_rewrite(const Result<json::Value, json::ParseError>& parsed, std::string_view text,
                   json::Reader::Utf8 utf8) {
  auto rewritten = rewrite(text, utf8);
  if (parsed.has_value()) {
    if (!rewritten.has_value())
      fuzz::fail("rewriter refuses a value", rewritten.error().to_string());
    fuzz::check(*rewritten == json::to_string(*parsed), "rewriter text differs from the writer's",
                *rewritten);
  } else {
    fuzz::check(!rewritten.has_value() && rewritten.error() == parsed.error(),
                "rewriter fault differs from the reader's", parsed.error().to_string());
  }
  // A large value's buffers go, and the next input starts from smaller ones.
  if (text.size() > 1024) rewriter().trim();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse(text);
  check_rewrite(parsed, text, json::Reader::Utf8::kCheck);
  if (is_valid_utf8(text)) check_rewrite(parsed, text, json::Reader::Utf8::kKnownValid);

  if (!parsed.has_value()) {
    const json::ParseError& error = parsed.error();
    fuzz::check(fuzz::is_syntax_fault(error.description), "fault text not in the table",
                error.description);
    fuzz::check_column(error, size);
    return 0;
  }
  const std::string written = json::to_string(*parsed);
  fuzz::check(written.find('\n') == std::string::npos, "written JSON spans lines", written);
  auto again = json::parse(written);
  if (!again.has_value()) fuzz::fail("written JSON does not read back", written);
  fuzz::check(*again == *parsed, "value read back differs", written);
  fuzz::check(json::to_string(*again) == written, "writing is not stable", written);
  return 0;
}
