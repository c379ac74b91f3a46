// ASCII classification, case folding and hex digits, for text whose syntax is ASCII by definition
// (URL schemes, header names, escapes). Nothing here depends on the locale.
#pragma once

#include <string_view>

namespace tamrix {

// Each classifier takes a code point or a byte widened through unsigned char; anything outside
// ASCII, kEof-style negative values included, is none of these.
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }

// 'A' to 'Z' become 'a' to 'z'; every other byte, non-ASCII ones included, is kept.
constexpr char to_ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `a` and `b` have the same length and differ at most in the case of ASCII letters.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The value of a hex digit (0 to 15, either case), or -1 when `c` is not one.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hex digits for the values 0 to 15: kLowerHexDigits[10] is 'a', kUpperHexDigits[10] 'A'.
inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";
inline constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

}  // namespace tamrix
