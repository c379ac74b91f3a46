// Tests of the UTF-8 rules: validation, the sequence at a position, encoding, repair, White_Space.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ios>
#include <string>

namespace tamrix {
namespace {

// The bytes are a std::string, not a pointer, so that a row can hold a NUL: std::string("a\0b", 3)
// keeps all three bytes.
struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

// Each row is shorter than the 64 bytes from which is_valid_utf8() may hand over to the vector
// check, so these rows go through the byte-wise scan on every machine.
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
  // The filler is ASCII on both sides, so it can neither complete a truncated sequence nor spoil a
  // good one: each verdict holds at every position.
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
    // Up to 17 bytes go past both the 8-byte word and the 16-byte double step. With 7 before, a
    // two-byte sequence straddles two words; with 17, the first 16 are skipped in one step and the
    // sequence starts one byte later.
    for (std::size_t before = 0; before <= 17; ++before) {
      // With 0 the text ends right at the sequence, so a truncated one runs out of bytes; with 1
      // it meets a "z" instead. With 9 at least a whole word is left after the sequence, so the
      // word test runs again.
      for (const std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{9}}) {
        // At most 17 + 4 + 9 = 30 bytes, so this too stays below the length of the vector check.
        const std::string text = std::string(before, 'a') + c.bytes + std::string(after, 'z');
        EXPECT_EQ(is_valid_utf8(text), c.valid)
            << c.name << ", " << before << " before, " << after << " after";
      }
    }
  }
}

// One input with the answers of two functions, which must agree: where `valid` is true, `repaired`
// equals `input`.
struct RepairCase {
  const char* name;
  std::string input;
  bool valid;
  std::string repaired;
};

// The number of replacements follows from first_bad. E0 80 AF fails at offset 1, so E0 alone is
// replaced; 80 and AF then fail as lead bytes, one replacement each, three in all. F0 9F 92 at the
// end of the text fails at offset 3, so the three bytes become a single replacement.
TEST(Utf8, ValidatesAndRepairsLikeTheEncodingStandard) {
  const RepairCase cases[] = {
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
  for (const RepairCase& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.input), c.valid) << c.name;
    EXPECT_EQ(replace_invalid_utf8(c.input), c.repaired) << c.name;
  }
}

// Both fields are needed to tell the outcomes apart: first_bad is 0 for a well-formed sequence and
// also for a byte that can start none, and only the length differs.
struct SequenceCase {
  const char* name;
  std::string bytes;
  std::size_t length;
  std::size_t first_bad;
};

// E0 9F 80 gives offset 1 because E0 raises the lower bound of the second byte to A0. F0 9F gives
// 2, the size of the input, because F0 calls for four bytes and the text ends first.
TEST(Utf8, TellsTheLengthOrTheFirstBadByteOfASequence) {
  const SequenceCase cases[] = {
      {"ascii, rest ignored", "a\xFF", 1, 0},
      {"two bytes", "\xC3\xBC\xFF", 2, 0},
      {"four bytes", "\xF4\x8F\xBF\xBF", 4, 0},
      {"lead that starts nothing", "\xC1\xBF", 0, 0},
      {"continuation as lead", "\xBF", 0, 0},
      {"lead above F4", "\xF5\x80\x80\x80", 0, 0},
      {"second byte below E0's range", "\xE0\x9F\x80", 0, 1},
      {"second byte above ED's range", "\xED\xA0\x80", 0, 1},
      {"third byte not a continuation", "\xE2\x80\x41", 0, 2},
      {"fourth byte not a continuation", "\xF0\x9F\x92\xC3", 0, 3},
      {"ends inside the sequence", "\xF0\x9F", 0, 2},
  };
  for (const auto& c : cases) {
    // utf8_sequence_at() reads the first byte unconditionally, so a row must not have empty bytes.
    const Utf8Sequence got = utf8_sequence_at(c.bytes);
    EXPECT_EQ(got.length, c.length) << c.name;
    EXPECT_EQ(got.first_bad, c.first_bad) << c.name;
  }
}

// The rows sit on both sides of each change of length. For example 0x7FF is the last two-byte
// value: 0xC0 | 0x1F is DF and 0x80 | 0x3F is BF; 0x800 is the first to take three.
TEST(Utf8, EncodesEachLengthAtItsBounds) {
  const struct {
    char32_t code_point;
    std::string bytes;
  } cases[] = {
      {U'\0', std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    // Starting from a non-empty string shows that append_utf8() keeps what is already there.
    std::string out = "x";
    append_utf8(c.code_point, out);
    // The cast makes the code point print as a hex number; since C++20 a char32_t can't be
    // streamed to a narrow stream.
    EXPECT_EQ(out, "x" + c.bytes) << "U+" << std::hex << static_cast<std::uint32_t>(c.code_point);
    // Checks the table itself: the expected bytes must be well-formed by the validator's rules
    // too.
    EXPECT_TRUE(is_valid_utf8(c.bytes));
  }
}

// is_blank() decodes without checking, so each row must be valid UTF-8. The near misses lie just
// outside the accepted ranges: E2 80 8B decodes to U+200B, one past U+200A, and C2 84 to U+0084,
// one before U+0085.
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
