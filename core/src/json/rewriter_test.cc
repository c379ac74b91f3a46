// Tests of the Rewriter against the reference it must equal: read_value, then write.
#include "json/rewriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "json/reader.h"
#include "json/writer.h"

namespace tamrix::json {
namespace {

// What reading `text` as one value and writing it gives: the text, or the fault's message.
std::string through_value(std::string_view text) {
  Reader reader(text);
  Value value;
  if (!reader.read_value(value, 1) || !reader.read_end()) return reader.take_error().to_string();
  return to_string(value);
}

std::string through_rewriter(Rewriter& rewriter, std::string_view text,
                             Reader::Utf8 utf8 = Reader::Utf8::kCheck) {
  Reader reader(text, utf8);
  std::string out = "stale";
  out.clear();
  if (!rewriter.rewrite(reader, out, 1) || !reader.read_end()) {
    return reader.take_error().to_string();
  }
  return out;
}

// One rewriter for all cases, so that what a case leaves behind (a fault half way through an
// object, a long name) meets the next one.
// Text known to be valid UTF-8 is also rewritten without the check, and must come out the same.
void expect_same(Rewriter& rewriter, std::string_view text) {
  const std::string expected = through_value(text);
  EXPECT_EQ(through_rewriter(rewriter, text), expected) << "input: " << text;
  if (is_valid_utf8(text)) {
    EXPECT_EQ(through_rewriter(rewriter, text, Reader::Utf8::kKnownValid), expected)
        << "input known to be UTF-8: " << text;
  }
}

TEST(JsonRewriter, WritesWhatTheValueWouldWrite) {
  const char* cases[] = {
      // Objects: order, repeated names (the last wins), escaped names that sort by their text.
      R"({"b":1,"a":2})",
      R"({"a":1,"a":2,"b":3,"a":4})",
      R"({"b":{"d":1,"c":[{"f":1,"e":2}]},"a":{"y":1,"x":{"q":1,"p":1,"p":2}}})",
      R"({"\u0062":1,"a":2,"\n":3,"\\":4,"\"":5,"z\u0000":6,"z":7})",
      R"({"é":1,"e":2,"\u00e9":3,"":4,"":5})",
      R"({"a":{"b":1,"b":{"z":1,"y":2}},"a":{"d":1,"c":1}})",
      R"({})",
      R"([])",
      R"([{},[],[{"b":1,"a":1}]])",
      // Numbers: integers copied, other forms converted.
      R"([0,-0,1,-1,123456789012345678,1234567890123456789,18446744073709551615])",
      R"([18446744073709551616,-9223372036854775808,-9223372036854775809,1.50,1e2,1E-7,-0.0])",
      R"([0.1,1e300,1e-400,-1e-400,123.456e10,5e-324])",
      // Strings: plain, with escapes, with characters the writer must escape.
      R"(["plain","über 東京","a\"b","\/\b\f\n\r\t","\u0001\u001f\u007f","\ud83d\ude00"])",
      R"("\u0041\u00e9")",
      "\"tab\there\"",
      " true ",
      "false",
      "null",
      // Faults.
      "",
      "[1,2",
      R"({"a":1,"b":)",
      R"({"a" 1})",
      R"({"b":1,"a":2,})",
      "[01]",
      "[-]",
      "[1.]",
      "[1e]",
      "1e400",
      "[tru]",
      R"(["\x"])",
      R"(["\ud800"])",
      R"(["\u12"])",
      "\"a\x01\"",
      "\"\xff\"",
      "\"\xe6\x9d\"",
      "{1:2}",
      "[1] 2",
      R"({"b":1,"a":[1,{"d":2,"c":tru}]})",
  };
  Rewriter rewriter;
  for (const char* text : cases) expect_same(rewriter, text);

  const std::string deep = std::string(127, '[') + std::string(127, ']');
  expect_same(rewriter, deep);
  expect_same(rewriter, "[" + deep + "]");
}

// A random value: objects with names drawn from a small set, so that repeats and every order
// occur, strings with escapes and non-ASCII text, numbers of every form.
void random_value(std::mt19937& rng, int depth, std::string& out) {
  static const char* const kNames[] = {"a", "b", "ab", "é", "\\u0061", "a\\n", "B", ""};
  static const char* const kScalars[] = {"0",
                                         "-0",
                                         "7",
                                         "-12",
                                         "12345678901234567890",
                                         "1.5",
                                         "-2.50",
                                         "1e3",
                                         "1E-2",
                                         "0.0001",
                                         "1e308",
                                         "true",
                                         "false",
                                         "null",
                                         R"("x")",
                                         R"("über")",
                                         R"("q\"\\\/")",
                                         R"("\u00e9\ud83d\ude00")",
                                         R"("\t\u0001")"};
  const int kind = depth > 4 ? 0 : static_cast<int>(rng() % 4);
  if (kind <= 1) {
    out += kScalars[rng() % std::size(kScalars)];
    return;
  }
  const int count = static_cast<int>(rng() % 5);
  out += kind == 2 ? '[' : '{';
  for (int i = 0; i < count; ++i) {
    if (i != 0) out += rng() % 4 == 0 ? " , " : ",";
    if (kind == 3) {
      out += '"';
      out += kNames[rng() % std::size(kNames)];
      out += "\":";
    }
    random_value(rng, depth + 1, out);
  }
  out += kind == 2 ? ']' : '}';
}

TEST(JsonRewriter, MatchesTheValueOnGeneratedAndMutatedText) {
  std::mt19937 rng(20261220);
  Rewriter rewriter;
  const char kBytes[] = {'{', '}', '[', ']', ',', ':', '"', '\\', '0', '-', '.', 'e', ' ', 'x'};
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    random_value(rng, 1, text);
    expect_same(rewriter, text);
    // Mutations find the faults: a byte dropped, replaced or inserted, or the text cut short.
    for (int m = 0; m < 4 && !text.empty(); ++m) {
      std::string mutated = text;
      const std::size_t at = rng() % mutated.size();
      switch (rng() % 4) {
        case 0:
          mutated.erase(at, 1);
          break;
        case 1:
          mutated[at] = kBytes[rng() % std::size(kBytes)];
          break;
        case 2:
          mutated.insert(at, 1, kBytes[rng() % std::size(kBytes)]);
          break;
        default:
          mutated.resize(at);
          break;
      }
      expect_same(rewriter, mutated);
    }
    if (HasFailure()) return;
  }
}

// Numbers are copied when their text is already the written one and converted otherwise; the
// line between the two is where mistakes would hide, so it is walked on every side.
TEST(JsonRewriter, WritesNumbersAsTheValueWould) {
  Rewriter rewriter;
  const char* fixed[] = {
      "0.1",
      "0.00001",
      "0.000001",
      "0.0000123",
      "123456789012345.6",
      "12345678901234.5",
      "1.000000000000001",
      "1.00000000000001",
      "999999999999999.9",
      "-0.0",
      "0.0",
      "100.0",
      "100.5",
      "-0.5",
      "1.10",
      "123456789012345678",
      "1234567890123456789",
      "-123456789012345678",
      "-9223372036854775808",
      "9.999999999999999",
      "0.30000000000000004",
      "5.5e1",
      "1.5E+2",
      "00.5",
      "-00",
      "-01",
      "1.",
      "-.5",
      "0.12345678901234567890",
      "4.35",
      "8.589973e9",
      "0.1e1",
  };
  for (const char* text : fixed) expect_same(rewriter, text);
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    if (rng() % 3 == 0) text += '-';
    const int whole = static_cast<int>(rng() % 18);
    if (whole == 0) {
      text += '0';
    } else {
      text += static_cast<char>('1' + rng() % 9);
      for (int i = 1; i < whole; ++i) text += static_cast<char>('0' + rng() % 10);
    }
    const int fraction = static_cast<int>(rng() % 18);
    if (fraction > 0) {
      text += '.';
      for (int i = 0; i < fraction; ++i) {
        text += static_cast<char>(rng() % 3 == 0 ? '0' : '0' + rng() % 10);
      }
    }
    expect_same(rewriter, text);
    expect_same(rewriter, "[" + text + "]");
    if (HasFailure()) return;
  }
}

TEST(JsonRewriter, ServesSmallValuesBeforeAndAfterALargeOneItLetGoOf) {
  Rewriter rewriter;
  std::string large = "[";
  for (int i = 0; i < 20000; ++i) large += R"({"b":"\u0062","a":1},)";
  large += "{}]";
  const std::string small = R"({"b":1,"a":2})";
  EXPECT_EQ(through_rewriter(rewriter, small), R"({"a":2,"b":1})");
  EXPECT_EQ(through_rewriter(rewriter, large), through_value(large));
  rewriter.trim();
  EXPECT_EQ(through_rewriter(rewriter, small), R"({"a":2,"b":1})");
}

}  // namespace
}  // namespace tamrix::json
