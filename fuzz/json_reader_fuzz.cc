// The JSON reader and writer: any bytes either read as a value that writes and reads back equal,
// or fail with one of the fixed fault texts at a column inside the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fault_texts.h"
#include "json/parser.h"
#include "json/value.h"
#include "json/writer.h"

using namespace tamrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse(text);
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
