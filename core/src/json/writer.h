// The JSON writer: compact text, members in byte order, shortest round-trip doubles.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/value.h"

namespace tamrix::json {

// Appends the compact JSON text of `value` to `out`.
void write(const Value& value, std::string& out);
// The compact JSON text of `value`.
std::string to_string(const Value& value);
// A size that write() never exceeds for `value`: room reserved for it up front means the output
// never grows while it is written, so a buffer that must not be copied (one that will hold a
// secret) can be sized once.
std::size_t written_size_bound(const Value& value);

// Appends `s` as a JSON string literal, quotes included.
void write_string(std::string_view s, std::string& out);
// How write_string writes the byte `c`: the letter of its short escape ('n' for a line feed), 'u'
// for the \u00xx form (lower-case hex), or 0 when the byte is written as it is.
char escape_letter(unsigned char c);
// Appends a double as the writer writes it: "100.0", "1e-6", "null" when not finite.
void write_double(double d, std::string& out);

}  // namespace tamrix::json
