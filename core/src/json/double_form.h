// The writer's form of a double: shortest digits laid out in decimal or scientific notation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamrix::json {

// Room for the longest text write_decimal_form() or write_shortest_form() writes (24 bytes:
// "-0.00001" or "-d." and 17 digits, or 17 digits, a sign and "e-324").
inline constexpr std::size_t kDoubleFormSize = 32;

// Writes at `out` the text of (negative ? -1 : 1) * significand * 10^exponent as the writer
// writes a double whose shortest digits these are: plain decimal when the first digit's place
// is from 10^-5 to 10^15, else "d.ddde<exponent>" (no "+", no leading zeros); always with a
// fraction or an exponent ("100.0", "1e16"). `significand` is 1 to 10^17 - 1 without trailing
// zeros. Returns the end of the text.
char* write_decimal_form(bool negative, std::uint64_t significand, int exponent, char* out);

// Writes at `out` the text of the finite double `d` in that form, from the shortest digits that
// read back as `d` (the one nearest `d` among them, ties to even); zero as "0.0" or "-0.0".
// Returns the end of the text.
char* write_shortest_form(double d, char* out);

}  // namespace tamrix::json
