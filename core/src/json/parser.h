// The JSON reader: one complete JSON text into a Value, with exact fault descriptions.
#pragma once

#include <string_view>

#include "base/result.h"
#include "json/parse_error.h"
#include "json/value.h"

namespace tamrix::json {

// Reads exactly one JSON value with only JSON whitespace around it. Arrays and objects nest at
// most 127 levels; deeper input fails with "recursion limit exceeded" without deep recursion.
// Strings must be valid UTF-8: a malformed byte sequence fails with "invalid unicode code
// point", so every string in the result is valid UTF-8. When the text ends too early the column
// is that of its last byte (0 for an empty text).
Result<Value, ParseError> parse(std::string_view text);

}  // namespace tamrix::json
