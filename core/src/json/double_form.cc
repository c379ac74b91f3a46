// Laying out a double's shortest digits in the writer's form.
#include "json/double_form.h"

#include <dragonbox/dragonbox.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace tamrix::json {

namespace {

constexpr std::array<std::uint64_t, 18> kPowersOfTen = [] {
  std::array<std::uint64_t, 18> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

// "00" to "99", two bytes each.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The number of decimal digits of `v`, 1 to 17 (v < 10^17).
int digit_count(std::uint64_t v) {
  // floor(log10(2^bits)) from the bit width, then one more if `v` reaches the next power.
  const auto bits = static_cast<int>(std::bit_width(v | 1));
  const int guess = (bits * 1233) >> 12;
  return guess + (v >= kPowersOfTen[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// Writes the digits of `v` ending just before `end`, two at a time; the low eight of a longer
// number first, so that the rest takes 32-bit arithmetic.
void write_digits(std::uint64_t v, char* end) {
  constexpr std::uint64_t kEightDigits = 100000000;
  if (v >= kEightDigits) {
    auto low = static_cast<std::uint32_t>(v % kEightDigits);
    v /= kEightDigits;
    for (int pair = 0; pair < 4; ++pair) {
      end -= 2;
      std::memcpy(end, &kDigitPairs[static_cast<std::size_t>(low % 100) * 2], 2);
      low /= 100;
    }
  }
  auto high = static_cast<std::uint32_t>(v);  // below 10^9
  while (high >= 100) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[static_cast<std::size_t>(high % 100) * 2], 2);
    high /= 100;
  }
  if (high >= 10) {
    std::memcpy(end - 2, &kDigitPairs[static_cast<std::size_t>(high) * 2], 2);
  } else {
    end[-1] = static_cast<char>('0' + high);
  }
}

char* write_exponent(int exponent, char* out) {
  *out++ = 'e';
  if (exponent < 0) {
    *out++ = '-';
    exponent = -exponent;
  }
  const auto e = static_cast<std::size_t>(exponent);
  if (e >= 100) {
    *out++ = static_cast<char>('0' + e / 100);
    std::memcpy(out, &kDigitPairs[(e % 100) * 2], 2);
    return out + 2;
  }
  if (e >= 10) {
    std::memcpy(out, &kDigitPairs[e * 2], 2);
    return out + 2;
  }
  *out++ = static_cast<char>('0' + e);
  return out;
}

}  // namespace

char* write_decimal_form(bool negative, std::uint64_t significand, int exponent, char* out) {
  if (negative) *out++ = '-';
  const int count = digit_count(significand);
  // The place of the first digit: the exponent of scientific notation.
  const int first = exponent + count - 1;
  if (first < -5 || first > 15) {
    // The digits go one byte further on, and the first of them comes back before the point.
    write_digits(significand, out + 1 + count);
    out[0] = out[1];
    if (count == 1) return write_exponent(first, out + 1);
    out[1] = '.';
    return write_exponent(first, out + 1 + count);
  }
  if (first < 0) {
    // "0.", the zeros after the point, then the digits: at most 2 + 4 + 17 bytes.
    const auto zeros = static_cast<std::size_t>(-first - 1);
    std::memcpy(out, "0.0000", 2 + zeros);
    out += 2 + zeros;
    write_digits(significand, out + count);
    return out + count;
  }
  const int whole = first + 1;
  if (count <= whole) {
    // A whole number: its digits, the zeros up to the point, and ".0".
    write_digits(significand, out + count);
    out += count;
    const auto zeros = static_cast<std::size_t>(whole - count);
    std::memset(out, '0', zeros);
    out += zeros;
    out[0] = '.';
    out[1] = '0';
    return out + 2;
  }
  // The whole part's digits move one byte back to make room for the point.
  write_digits(significand, out + 1 + count);
  std::memmove(out, out + 1, static_cast<std::size_t>(whole));
  out[whole] = '.';
  return out + 1 + count;
}

char* write_shortest_form(double d, char* out) {
  if (d == 0) {
    if (std::signbit(d)) *out++ = '-';
    out[0] = '0';
    out[1] = '.';
    out[2] = '0';
    return out + 3;
  }
  const auto decimal = jkj::dragonbox::to_decimal(d);
  return write_decimal_form(decimal.is_negative, decimal.significand, decimal.exponent, out);
}

}  // namespace tamrix::json
