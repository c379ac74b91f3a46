// A small JSON reader for the web-platform-tests data files, which the conformance program and
// the benchmark read; the product has its own JSON library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tamrix::url::wpt {

// One JSON value. Numbers keep their text, as the data files only use them as labels.
struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  Kind kind = Kind::kNull;
  bool boolean = false;
  // The text of a string (decoded, UTF-8) or of a number (as written).
  std::string text;
  // The elements of an array, or the member values of an object.
  std::vector<JsonValue> items;
  // The member names of an object, parallel to `items`.
  std::vector<std::string> names;

  // The value of the first member called `name`, or null when there is none or this is not an
  // object.
  const JsonValue* find(std::string_view name) const;
};

// Reads one JSON text. "\u" escapes become UTF-8; an unpaired surrogate becomes U+FFFD, as a
// browser's conversion to a URL string does. Nesting deeper than 64 levels fails. The error
// names the fault and its byte offset.
Result<JsonValue, std::string> parse_json(std::string_view text);

}  // namespace tamrix::url::wpt
