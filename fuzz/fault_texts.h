// The fixed texts a JSON or request fault may carry, for the fuzz targets' checks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "check.h"
#include "json/parse_error.h"

namespace tamrix::fuzz {

// Faults of the JSON syntax itself, which any reader of the text meets in the same place.
inline constexpr std::string_view kSyntaxFaults[] = {
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "EOF while parsing a value",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected ident",
    "expected value",
    "invalid escape",
    "invalid number",
    "number out of range",
    "invalid unicode code point",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "key must be a string",
    "lone leading surrogate in hex escape",
    "unexpected end of hex escape",
    "trailing comma",
    "trailing characters",
    "recursion limit exceeded",
};

inline bool is_syntax_fault(std::string_view description) {
  for (std::string_view text : kSyntaxFaults) {
    if (description == text) return true;
  }
  return false;
}

// What an "invalid type" text names: null, boolean `true`, integer `5`, floating point `1.5`,
// string "..." (escaped as JSON), sequence, map. Numbers and strings are checked for their frame
// only; the request target checks the string's text by reading it back.
inline bool is_found_value(std::string_view found) {
  if (found == "null" || found == "boolean `true`" || found == "boolean `false`" ||
      found == "sequence" || found == "map") {
    return true;
  }
  for (std::string_view frame :
       {std::string_view("integer `"), std::string_view("floating point `")}) {
    if (found.size() > frame.size() + 1 && found.substr(0, frame.size()) == frame &&
        found.back() == '`') {
      return true;
    }
  }
  constexpr std::string_view kString = "string \"";
  return found.size() >= kString.size() + 1 && found.substr(0, kString.size()) == kString &&
         found.back() == '"';
}

// Faults a request decoder adds to the syntax ones.
inline bool is_request_fault(std::string_view description) {
  if (is_syntax_fault(description)) return true;
  for (std::string_view text :
       {"missing field `method`", "duplicate field `id`", "duplicate field `method`",
        "duplicate field `params`", "invalid length 0, expected struct Request with 3 elements",
        "invalid length 1, expected struct Request with 3 elements"}) {
    if (description == text) return true;
  }
  constexpr std::string_view kPrefix = "invalid type: ";
  if (description.substr(0, kPrefix.size()) != kPrefix) return false;
  for (std::string_view expected : {", expected struct Request", ", expected a string"}) {
    if (description.size() > kPrefix.size() + expected.size() &&
        description.substr(description.size() - expected.size()) == expected) {
      return is_found_value(description.substr(
          kPrefix.size(), description.size() - kPrefix.size() - expected.size()));
    }
  }
  return false;
}

// A fault's column lies within the text: 1 to its length, 0 only for an empty text.
inline void check_column(const json::ParseError& error, std::size_t text_size) {
  const bool inside =
      text_size == 0 ? error.column == 0 : error.column >= 1 && error.column <= text_size;
  check(inside, "fault column outside the text", error.to_string());
}

}  // namespace tamrix::fuzz
