// Tests of the ASCII helpers: hex digit values, case folding, and comparison ignoring case.
#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace tamrix {
namespace {

TEST(Ascii, HexDigitValuesCoverBothCasesAndNothingElse) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    int expected = -1;
    if (byte >= '0' && byte <= '9') expected = byte - '0';
    if (byte >= 'a' && byte <= 'f') expected = byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') expected = byte - 'A' + 10;
    EXPECT_EQ(hex_digit_value(c), expected) << "byte " << byte;
  }
  EXPECT_EQ(kLowerHexDigits, "0123456789abcdef");
  EXPECT_EQ(kUpperHexDigits, "0123456789ABCDEF");
}

TEST(Ascii, FoldsOnlyAsciiUpperCaseLetters) {
  EXPECT_EQ(to_ascii_lower('A'), 'a');
  EXPECT_EQ(to_ascii_lower('Z'), 'z');
  for (const char kept : {'a', 'z', '@', '[', '`', '{', '0', '-', '\0', '\xC0', '\xDD', '\xFF'}) {
    EXPECT_EQ(to_ascii_lower(kept), kept) << static_cast<int>(static_cast<unsigned char>(kept));
  }
}

TEST(Ascii, ComparesIgnoringTheCaseOfAsciiLettersOnly) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Type", "content-type", true},
      {"%2E%2e", "%2e%2E", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"abc", "abd", false},
      // Latin-1 capital A with grave and its small form differ by 0x20 too, but are not ASCII.
      {"\xC0", "\xE0", false},
      {"[", "{", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace tamrix
