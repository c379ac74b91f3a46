// Tests of UTF-8 validation and the White_Space test.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace tamrix {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

TEST(Utf8, ValidatesEveryFormOfSequence) {
  const Utf8Case cases[] = {
      {"empty", "", true},
      {"ascii longer than a word", "{\"method\":\"core.hello\"}", true},
      {"two bytes", "caf\xC3\xA9", true},
      {"three bytes", "\xE6\x9D\xB1\xE4\xBA\xAC", true},
      {"four bytes", "\xF0\x9F\x98\x80", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"last before surrogates", "\xED\x9F\xBF", true},
      {"first after surrogates", "\xEE\x80\x80", true},
      {"nul byte", std::string("a\0b", 3), true},
      {"lone continuation", "abcdefgh\x80", false},
      {"high bit inside a word", "abc\xFFxyzuvw", false},
      {"overlong two bytes", "\xC0\xAF", false},
      {"overlong C1", "\xC1\xBF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"F5 lead", "\xF5\x80\x80\x80", false},
      {"truncated two bytes", "\xC3", false},
      {"truncated three bytes", "ok\xE6\x9D", false},
      {"truncated four bytes at the end of a long text", "0123456789\xF0\x9F\x98", false},
      {"bad continuation", "\xE6\x41\xB1", false},
      {"bad last continuation", "\xF0\x9F\x98\x41", false},
  };
  for (const Utf8Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
  }
}

// Word-at-a-time scanning jumps to the first byte with its high bit set: every sequence, good or
// bad, is checked at every position within and across words, with and without text after it.
TEST(Utf8, ChecksSequencesAtEveryPositionOfAWord) {
  const Utf8Case sequences[] = {
      {"two bytes", "\xC3\xA9", true},
      {"three bytes", "\xE6\x9D\xB1", true},
      {"four bytes", "\xF0\x9F\x98\x80", true},
      {"lone continuation", "\x80", false},
      {"overlong two bytes", "\xC1\xBF", false},
      {"two bytes, bad continuation", "\xC3\x41", false},
      {"truncated two bytes", "\xC3", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"truncated four bytes", "\xF0\x9F\x98", false},
  };
  for (const Utf8Case& c : sequences) {
    for (std::size_t before = 0; before <= 17; ++before) {
      for (const std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{9}}) {
        const std::string text = std::string(before, 'a') + c.bytes + std::string(after, 'z');
        EXPECT_EQ(is_valid_utf8(text), c.valid)
            << c.name << ", " << before << " before, " << after << " after";
      }
    }
  }
}

TEST(Utf8, BlankMeansOnlyWhiteSpaceCharacters) {
  const struct {
    const char* name;
    std::string text;
    bool blank;
  } cases[] = {
      {"empty", "", true},
      {"ascii white space", " \t\n\v\f\r", true},
      {"next line U+0085", "\xC2\x85", true},
      {"no-break spaces", "\xC2\xA0\xC2\xA0", true},
      {"ogham space mark", "\xE1\x9A\x80", true},
      {"en quad to hair space", "\xE2\x80\x80\xE2\x80\x85\xE2\x80\x8A", true},
      {"line and paragraph separators", "\xE2\x80\xA8\xE2\x80\xA9", true},
      {"narrow no-break and math spaces", "\xE2\x80\xAF\xE2\x81\x9F", true},
      {"ideographic space", "\xE3\x80\x80", true},
      {"zero width space is not white space", "\xE2\x80\x8B", false},
      {"word joiner is not white space", "\xE2\x81\xA0", false},
      {"byte order mark is not white space", "\xEF\xBB\xBF", false},
      {"U+0084 is not white space", "\xC2\x84", false},
      {"nul is not white space", std::string(1, '\0'), false},
      {"a letter among spaces", "  \xC2\xA0x ", false},
      {"a request", "{}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_blank(c.text), c.blank) << c.name;
  }
}

}  // namespace
}  // namespace tamrix
