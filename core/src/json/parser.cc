// The whole-text JSON parser, built on the piecewise Reader.
#include "json/parser.h"

#include "json/reader.h"

namespace tamrix::json {

Result<Value, ParseError> parse(std::string_view text) {
  Reader reader(text);
  Value value;
  if (!reader.read_value(value, 1) || !reader.read_end()) return unexpected(reader.take_error());
  return value;
}

}  // namespace tamrix::json
