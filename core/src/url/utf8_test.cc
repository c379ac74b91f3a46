// Tests of UTF-8 validation and repair (one U+FFFD per maximal ill-formed subpart).
#include "url/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

namespace tamrix::url {
namespace {

struct Utf8Case {
  const char* name;
  std::string input;
  bool valid;
  std::string repaired;
};

TEST(Utf8, ValidatesAndRepairsLikeTheEncodingStandard) {
  const Utf8Case cases[] = {
      {"empty", "", true, ""},
      {"ascii", "abc", true, "abc"},
      {"two, three and four bytes", "\xC3\xBC\xE2\x80\xA0\xF0\x9F\x92\xA9", true,
       "\xC3\xBC\xE2\x80\xA0\xF0\x9F\x92\xA9"},
      {"lone continuation byte",
       "a\x80"
       "b",
       false,
       "a\xEF\xBF\xBD"
       "b"},
      {"overlong two-byte lead", "\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong three-byte form", "\xE0\x80\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"encoded surrogate", "\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      // A truncated sequence is one maximal subpart, so one replacement, and the byte that cut
      // it short is read afresh.
      {"truncated then ascii",
       "\xE2\x80"
       "a",
       false,
       "\xEF\xBF\xBD"
       "a"},
      {"truncated at end", "a\xF0\x9F\x92", false, "a\xEF\xBF\xBD"},
      {"invalid lead byte", "\xFF", false, "\xEF\xBF\xBD"},
      {"nul is valid", std::string("a\0b", 3), true, std::string("a\0b", 3)},
  };
  for (const Utf8Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.input), c.valid) << c.name;
    EXPECT_EQ(replace_invalid_utf8(c.input), c.repaired) << c.name;
  }
}

}  // namespace
}  // namespace tamrix::url
