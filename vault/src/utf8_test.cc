// is_valid_utf8 against the well-formed and ill-formed sequences of the Unicode Standard.
#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tamrix::vault {
namespace {

// Runs a table of byte strings through the string_view overload, which forwards to the span one,
// so a single loop exercises both. Many cases sit in pairs on either side of a limit: ED 9F BF
// (U+D7FF) passes while ED A0 80 (U+D800) fails, and F4 8F BF BF passes while F4 90 80 80 fails.
TEST(Utf8, ClassifiesSequences) {
  struct Case {
    const char* name;
    // A std::string keeps its length, so the case with a zero byte reaches the validator as 3
    // bytes, not 1.
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"ascii", "abc\r\n", true},
      {"NUL is U+0000", std::string("a\0b", 3), true},
      {"two bytes", "\xc3\xa9", true},
      {"three bytes", "\xe2\x82\xac", true},
      {"four bytes", "\xf0\x9f\x94\x91", true},
      {"last code point U+10FFFF", "\xf4\x8f\xbf\xbf", true},
      {"last before surrogates U+D7FF", "\xed\x9f\xbf", true},
      {"first after surrogates U+E000", "\xee\x80\x80", true},
      {"lone continuation", "\x80", false},
      {"C0 overlong", "\xc0\xaf", false},
      {"C1 overlong", "\xc1\xbf", false},
      {"E0 overlong", "\xe0\x9f\xbf", false},
      {"F0 overlong", "\xf0\x8f\xbf\xbf", false},
      {"surrogate U+D800", "\xed\xa0\x80", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"F5 lead", "\xf5\x80\x80\x80", false},
      {"FF", "\xff", false},
      {"cut short at the end", "abc\xe2\x82", false},
      {"cut short before ASCII", "\xe2\x82z", false},
      {"bad third byte", "\xf0\x9f\x28\x91", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
  }
}

}  // namespace
}  // namespace tamrix::vault
