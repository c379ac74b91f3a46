// Tests of the vector UTF-8 check against the byte-wise one, which is the reference.
#include "base/utf8_vector.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace tamrix {
namespace {

// The byte-wise check, for any length: is_valid_utf8 itself hands long text to the vector check.
bool valid_bytewise(std::string_view bytes) {
  while (!bytes.empty()) {
    const Utf8Sequence sequence = utf8_sequence_at(bytes);
    if (sequence.length == 0) return false;
    bytes.remove_prefix(sequence.length);
  }
  return true;
}

// Set by the build: whether this processor always has the vector check (64-bit Arm has NEON), so
// that its absence there fails instead of skipping the comparison below.
constexpr bool kVectorAlways = TAMRIX_VECTOR_UTF8_ALWAYS;

TEST(Utf8Vector, AgreesWithTheByteWiseCheck) {
  if (kVectorAlways) {
    ASSERT_TRUE(has_vector_utf8()) << "the build has no vector UTF-8 check";
  }
  if (!has_vector_utf8()) GTEST_SKIP() << "no vector UTF-8 check on this machine";
  const std::vector<VectorUtf8Check> checks = vector_utf8_checks();
  ASSERT_FALSE(checks.empty());
  // Every check this machine can run, the widest (which is_valid_utf8 uses) among them: the name
  // of the first that disagrees with the byte-wise check, or nothing.
  const auto failing_check = [&](const std::string& text) {
    const bool expected = valid_bytewise(text);
    EXPECT_EQ(is_valid_utf8_vector(text), expected);
    for (const VectorUtf8Check& check : checks) {
      if (check.check(text) != expected) return std::string(check.name);
    }
    return std::string();
  };
  // Every kind of sequence, well- and ill-formed, at the edges of the ranges the rules draw.
  const std::string pieces[] = {"a",
                                "~",
                                "\x7f",
                                "\xc2\x80",
                                "\xdf\xbf",
                                "\xc0\x80",
                                "\xc1\xbf",
                                "\xe0\xa0\x80",
                                "\xe0\x9f\xbf",
                                "\xed\x9f\xbf",
                                "\xed\xa0\x80",
                                "\xef\xbf\xbf",
                                "\xf0\x90\x80\x80",
                                "\xf0\x8f\xbf\xbf",
                                "\xf4\x8f\xbf\xbf",
                                "\xf4\x90\x80\x80",
                                "\xf5\x80\x80\x80",
                                "\xff",
                                "\x80",
                                "\xbf",
                                "\xc3",
                                "\xe6\x9d",
                                "\xf0\x9f\x98",
                                "\xc3\xbc",
                                "\xe6\x9d\xb1",
                                "\xf0\x9f\x98\x80",
                                "\"",
                                "\n"};
  std::mt19937 rng(31);
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    const int count = static_cast<int>(rng() % 40);
    for (int i = 0; i < count; ++i) {
      // Mostly well-formed pieces, so that the ill-formed one lands anywhere in a long text.
      const std::size_t pick = rng() % 8 == 0 ? rng() % std::size(pieces)
                               : rng() % 2    ? 0
                                              : 23 + rng() % 3;
      text += pieces[pick];
    }
    ASSERT_EQ(failing_check(text), "") << "round " << round;
  }
  // A sequence cut by the end of every 16-, 32- and 64-byte block, and at the very end.
  for (std::size_t at = 0; at < 140; ++at) {
    for (const std::string& piece : pieces) {
      const std::string text = std::string(at, 'x') + piece + std::string(at % 7, 'y');
      ASSERT_EQ(failing_check(text), "") << at;
      const std::string cut = std::string(at, 'x') + piece;
      ASSERT_EQ(failing_check(cut), "") << at;
    }
  }
}

}  // namespace
}  // namespace tamrix
