// The text of a JSON fault, as replies show it.
#include "json/parse_error.h"

namespace tamrix::json {

std::string ParseError::to_string() const {
  // Texts are read as single lines, so the line is always the first.
  return description + " at line 1 column " + std::to_string(column);
}

}  // namespace tamrix::json
