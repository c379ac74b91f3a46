// Differential tests of the number forms: write_double and the echo path's numbers against the
// algorithm the writer used before it had a formatter of its own (std::to_chars's shortest
// digits, then laid out), kept here as the reference both must equal byte for byte.
#include "json/double_form.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "json/rewriter.h"
#include "json/value.h"
#include "json/writer.h"

namespace tamrix::json {
namespace {

// The reference layout of a finite double: the shortest digits std::to_chars gives, in decimal
// for exponents from -5 to 15 and in scientific notation beyond.
std::string reference_double(double d) {
  if (!std::isfinite(d)) return "null";
  std::string out;
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
  const char* p = buffer;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[20];
  std::size_t count = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  ++p;  // 'e'
  const bool negative_exponent = *p == '-';
  ++p;  // the exponent's sign, always written
  int exponent = 0;
  for (; p != result.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  if (negative_exponent) exponent = -exponent;

  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits, count);
    } else {
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      if (count <= whole) {
        out.append(digits, count);
        out.append(whole - count, '0');
        out += ".0";
      } else {
        out.append(digits, whole);
        out += '.';
        out.append(digits + whole, count - whole);
      }
    }
    return out;
  }
  out += digits[0];
  if (count > 1) {
    out += '.';
    out.append(digits + 1, count - 1);
  }
  out += 'e';
  out += std::to_string(exponent);
  return out;
}

// The reference text of a value of numbers and arrays of them: written as the writer writes
// it, with the reference layout for doubles.
std::string reference_text(const Value& value) {
  if (value.is_double()) return reference_double(value.as_double());
  if (!value.is_array()) return to_string(value);
  std::string out = "[";
  for (const Value& element : value.as_array()) {
    if (out.size() > 1) out += ',';
    out += reference_text(element);
  }
  return out + "]";
}

// The reference text of `text` read as a value, or the fault's message.
std::string reference_number(std::string_view text) {
  Reader reader(text);
  Value value;
  if (!reader.read_value(value, 1) || !reader.read_end()) return reader.take_error().to_string();
  return reference_text(value);
}

std::string echoed(std::string_view text) {
  Reader reader(text);
  Rewriter rewriter;
  std::string out;
  if (!rewriter.rewrite(reader, out, 1) || !reader.read_end()) {
    return reader.take_error().to_string();
  }
  return out;
}

std::string written(double d) {
  std::string out;
  write_double(d, out);
  return out;
}

// Texts of `d` that a client may send: the shortest one, seventeen digits, scientific with
// every precision, with "E", "e+" and padded exponents, and with trailing zeros.
std::vector<std::string> texts_of(double d) {
  std::vector<std::string> texts;
  texts.push_back(reference_double(d));
  char buffer[64];
  for (int precision = 0; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*e", precision, d);
    texts.emplace_back(buffer);
  }
  std::snprintf(buffer, sizeof buffer, "%.17g", d);
  texts.emplace_back(buffer);
  std::snprintf(buffer, sizeof buffer, "%.15g", d);
  texts.emplace_back(buffer);
  std::snprintf(buffer, sizeof buffer, "%.16g", d);
  texts.emplace_back(buffer);
  std::snprintf(buffer, sizeof buffer, "%.12E", d);
  texts.emplace_back(buffer);
  if (std::fabs(d) < 1e22 && std::fabs(d) > 1e-22) {
    std::snprintf(buffer, sizeof buffer, "%.20f", d);
    texts.emplace_back(buffer);
  }
  std::vector<std::string> variants;
  for (const std::string& text : texts) {
    // snprintf writes "1e+05"; JSON allows that, "1e5" and "1E05" alike. inf and nan are not
    // JSON at all, which the comparison sees as a fault on both sides.
    variants.push_back(text);
    const auto e = text.find_first_of("eE");
    if (e != std::string::npos) {
      std::string bare = text;
      if (bare[e + 1] == '+') bare.erase(e + 1, 1);
      variants.push_back(bare);
      variants.push_back(text.substr(0, e) + "0" + text.substr(e));
    } else if (text.find('.') != std::string::npos) {
      variants.push_back(text + "00");
    }
  }
  return variants;
}

void expect_same_forms(double d) {
  ASSERT_EQ(written(d), reference_double(d)) << "bits " << std::bit_cast<std::uint64_t>(d);
  for (const std::string& text : texts_of(d)) {
    ASSERT_EQ(echoed(text), reference_number(text)) << "input: " << text;
  }
}

TEST(JsonDoubleForm, WritesRandomBitPatternsAsTheReference) {
  std::mt19937_64 rng(16);
  for (int i = 0; i < 20000; ++i) {
    const double d = std::bit_cast<double>(rng());
    if (!std::isfinite(d)) continue;
    ASSERT_EQ(written(d), reference_double(d)) << "bits " << std::bit_cast<std::uint64_t>(d);
    if (i % 32 == 0) expect_same_forms(d);
  }
  // Every binary exponent, with a random significand and at both ends of it.
  for (std::uint64_t exponent = 0; exponent < 2047; ++exponent) {
    for (const std::uint64_t significand :
         {std::uint64_t{0}, std::uint64_t{1}, (std::uint64_t{1} << 52) - 1, rng() >> 12}) {
      const double d = std::bit_cast<double>(exponent << 52 | significand);
      ASSERT_EQ(written(d), reference_double(d)) << "bits " << std::bit_cast<std::uint64_t>(d);
    }
    expect_same_forms(std::bit_cast<double>(exponent << 52 | rng() >> 12));
  }
}

TEST(JsonDoubleForm, WritesSubnormalsAsTheReference) {
  std::mt19937_64 rng(17);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t significand = rng() >> (12 + rng() % 52);
    const double d = std::bit_cast<double>(significand);
    ASSERT_EQ(written(d), reference_double(d)) << "bits " << significand;
    if (i % 32 == 0) expect_same_forms(d);
  }
  expect_same_forms(std::numeric_limits<double>::denorm_min());
  expect_same_forms(std::numeric_limits<double>::min());
  expect_same_forms(std::nextafter(std::numeric_limits<double>::min(), 0.0));
  expect_same_forms(std::numeric_limits<double>::max());
}

TEST(JsonDoubleForm, WritesPowersOfTenAndTheLayoutBoundariesAsTheReference) {
  for (int exponent = -325; exponent <= 309; ++exponent) {
    const double power = std::pow(10.0, exponent);
    double near = power;
    for (int step = 0; step < 1; ++step) near = std::nextafter(near, 0.0);
    for (int step = 0; step < 3; ++step, near = std::nextafter(near, HUGE_VAL)) {
      expect_same_forms(step == 1 ? near : -near);
    }
  }
  // Where the layout turns from decimal to scientific, with the digits on either side.
  for (const double boundary : {1e-5, 1e-6, 1e15, 1e16}) {
    for (const double factor : {1.0, 0.9999999999999999, 1.0000000000000002, 0.5, 2.0, 9.5, 0.95,
                                1.5, 9.999999999999998, 0.123456789012345}) {
      expect_same_forms(boundary * factor);
    }
  }
}

TEST(JsonDoubleForm, EchoesEverySignificantDigitCountAsTheReference) {
  std::mt19937_64 rng(18);
  for (int digits = 1; digits <= 17; ++digits) {
    for (int i = 0; i < 1000; ++i) {
      const bool negative = rng() % 2 == 0;
      std::string significand(1, static_cast<char>('1' + rng() % 9));
      for (int k = 1; k < digits; ++k) significand += static_cast<char>('0' + rng() % 10);
      // The point anywhere in the digits, or an exponent, so every place is reached.
      const int place = static_cast<int>(rng() % 40) - 20;
      std::string text = negative ? "-" : "";
      if (place >= 0 && place < digits - 1) {
        const auto whole = static_cast<std::size_t>(place) + 1;
        text += significand.substr(0, whole);
        text += '.';
        text += significand.substr(whole);
      } else {
        text += significand;
        text += 'e';
        text += std::to_string(static_cast<int>(rng() % 660) - 340);
      }
      ASSERT_EQ(echoed(text), reference_number(text)) << "input: " << text;
      const double d = std::strtod(text.c_str(), nullptr);
      if (std::isfinite(d) && i % 16 == 0) expect_same_forms(d);
    }
  }
}

TEST(JsonDoubleForm, EchoesIntegersOfEveryLengthAsTheReference) {
  std::mt19937_64 rng(19);
  for (int digits = 1; digits <= 25; ++digits) {
    for (int i = 0; i < 500; ++i) {
      std::string text;
      text += static_cast<char>('1' + rng() % 9);
      for (int k = 1; k < digits; ++k) {
        text += static_cast<char>(i % 4 == 0 ? '0' : '0' + rng() % 10);
      }
      ASSERT_EQ(echoed(text), reference_number(text)) << "input: " << text;
      ASSERT_EQ(echoed("-" + text), reference_number("-" + text)) << "input: -" << text;
    }
  }
}

TEST(JsonDoubleForm, EchoesTheEdgesAsTheReference) {
  const char* const cases[] = {
      // Integers where the types end, and just past them.
      "9007199254740991",
      "9007199254740992",
      "9007199254740993",
      "-9007199254740993",
      "9223372036854775807",
      "9223372036854775808",
      "9223372036854775809",
      "18446744073709551615",
      "18446744073709551616",
      "18446744073709551617",
      "-9223372036854775807",
      "-9223372036854775808",
      "-9223372036854775809",
      "-18446744073709551615",
      "99999999999999999999",
      "100000000000000000000",
      "0",
      "-0",
      "0.0",
      "-0.0",
      "0e0",
      "-0e-5",
      "0.000",
      "-0.000e+999",
      "0.00000000000000000000",
      // Forms the writer changes, and the ones it keeps.
      "1E5",
      "1e+05",
      "1e5",
      "1E-5",
      "1e-6",
      "1e15",
      "1e16",
      "1.5e15",
      "1000000000000000.0",
      "10000000000000000.0",
      "100.0",
      "100.00",
      "100.5",
      "100.50",
      "4000000000.0",
      "-5e-08",
      "9e+26",
      "1.0e0",
      "10e-1",
      "0.1e1",
      "123.456e-2",
      // Leading zeros of a fraction, up to the place where scientific notation begins.
      "0.1",
      "0.01",
      "0.001",
      "0.0001",
      "0.00001",
      "0.000001",
      "0.0000012345",
      "0.000012345",
      "0.00001234567890123",
      "0.0000123456789012345678",
      // Fifteen digits and more.
      "123456789012345",
      "123456789012345.6",
      "12345678901234.56",
      "1.23456789012345",
      "1.234567890123456",
      "1.2345678901234567",
      "0.30000000000000004",
      "9.999999999999999",
      "999999999999999.9",
      "9999999999999999.0",
      // The double range's ends.
      "1e308",
      "1.7976931348623157e308",
      "1.7976931348623158e308",
      "1.79769313486232e308",
      "1e309",
      "-1e309",
      "1e-307",
      "1e-308",
      "2.2250738585072014e-308",
      "4.9e-324",
      "5e-324",
      "3e-324",
      "2e-324",
      "1e-400",
      "123456789012345e-322",
      "1e100000000000000000000",
      "1e-100000000000000000000",
      // Faults, at the same bytes.
      "-",
      "--1",
      "-a",
      "01",
      "-01",
      "1.",
      "1.e5",
      ".5",
      "1e",
      "1e+",
      "1e-",
      "1ea",
      "1.5x",
      "1.5.5",
      "0x10",
      "1e5.5",
      "+1",
  };
  for (const char* text : cases) {
    EXPECT_EQ(echoed(text), reference_number(text)) << "input: " << text;
    // Inside an array the number ends at a comma or bracket rather than the text's end.
    const std::string in_array = std::string("[") + text + ",1]";
    EXPECT_EQ(echoed(in_array), reference_number(in_array)) << "input: " << in_array;
  }
}

}  // namespace
}  // namespace tamrix::json
