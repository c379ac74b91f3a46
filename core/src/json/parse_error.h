// json::ParseError: a fault found while reading JSON, with the column where it became certain.
#pragma once

#include <cstddef>
#include <string>

namespace tamrix::json {

// A fault found while reading JSON: the description ("trailing comma") and the 1-based byte
// column at which it became certain. to_string() gives "trailing comma at line 1 column 7".
struct ParseError {
  std::string description;
  std::size_t column = 0;

  std::string to_string() const;
  friend bool operator==(const ParseError&, const ParseError&) = default;
};

}  // namespace tamrix::json
