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

// Objects of many members, numbered names in reverse order: `count` members named `stem` and
// two digits, with every fifth name repeated further on, and `inner` (if not empty) as the
// value of the middle one.
std::string numbered_object(int count, std::string_view stem, std::string_view inner) {
  std::string text = "{";
  for (int i = count - 1; i >= 0; --i) {
    if (text.size() > 1) text += ',';
    const int n = i % 5 == 0 ? (i + 7) % count : i;
    text += '"';
    text += stem;
    text += static_cast<char>('0' + n / 10);
    text += static_cast<char>('0' + n % 10);
    text += "\":";
    text += i == count / 2 && !inner.empty() ? std::string(inner) : std::to_string(i);
  }
  text += '}';
  return text;
}

// Names are ordered by their first 8 bytes taken as a number, and by the rest only where those
// are equal: the cases are where that could go wrong.
TEST(JsonRewriter, OrdersNamesByTheirBytes) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      // Names sharing their first 8 bytes or more, and names that are the start of others.
      {R"({"abcdefgh2":1,"abcdefgh1":2,"abcdefgh":3,"abcdefg":4,"abcdefgh10":5})",
       R"({"abcdefg":4,"abcdefgh":3,"abcdefgh1":2,"abcdefgh10":5,"abcdefgh2":1})"},
      {R"({"shared_prefix_b":1,"shared_prefix_ab":2,"shared_prefix_a":3,"shared_prefix_":4})",
       R"({"shared_prefix_":4,"shared_prefix_a":3,"shared_prefix_ab":2,"shared_prefix_b":1})"},
      {R"({"abcdefghijklmnopqrstuvwxyz2":1,"abcdefghijklmnopqrstuvwxyz1":2})",
       R"({"abcdefghijklmnopqrstuvwxyz1":2,"abcdefghijklmnopqrstuvwxyz2":1})"},
      {R"({"ab":1,"a":2,"abc":3,"":4,"abcdefghi":5,"abcdefgh":6})",
       R"({"":4,"a":2,"ab":1,"abc":3,"abcdefgh":6,"abcdefghi":5})"},
      // NUL bytes, which the zero padding of a short name looks like.
      {R"({"a\u0000":1,"a":2,"a\u0000\u0000":3,"a\u0000b":4,"a\u0001":5})",
       R"({"a":2,"a\u0000":1,"a\u0000\u0000":3,"a\u0000b":4,"a\u0001":5})"},
      {R"({"abcdefgh\u0000":1,"abcdefgh":2,"abcdefg\u0000":3,"abcdefg":4,"\u0000":5,"":6})",
       R"({"":6,"\u0000":5,"abcdefg":4,"abcdefg\u0000":3,"abcdefgh":2,"abcdefgh\u0000":1})"},
      {R"({"\u0000\u0000\u0000\u0000\u0000\u0000\u0000\u0000\u0000":1,"\u0000":2,"a\u0000":3,"a\u0000":4})",
       R"({"\u0000":2,"\u0000\u0000\u0000\u0000\u0000\u0000\u0000\u0000\u0000":1,"a\u0000":4})"},
      // Names that go on past their 8th byte, and past their 16th.
      {R"({"abcdefgh\u0000\u0000":1,"abcdefgh\u0000":2,"abcdefgh\u0000a":3,"abcdefgh\u00e9":4,"abcdefghz":5})",
       "{\"abcdefgh\\u0000\":2,\"abcdefgh\\u0000\\u0000\":1,\"abcdefgh\\u0000a\":3,\"abcdefghz\":5,"
       "\"abcdefgh\xc3\xa9\":4}"},
      {R"({"0123456789abcdefz":1,"0123456789abcdef":2,"0123456789abcdef\u0000":3,"0123456789abcdeg":4,"0123456789abcdef\u00e9":5,"0123456789abcdefz":6})",
       "{\"0123456789abcdef\":2,\"0123456789abcdef\\u0000\":3,\"0123456789abcdefz\":6,"
       "\"0123456789abcdef\xc3\xa9\":5,\"0123456789abcdeg\":4}"},
      // Bytes of 0x80 and above come after every ASCII byte, in the first 8 bytes and past them.
      {R"({"é":1,"z":2,"\u00ff":3,"\u0080x":4,"a":5,"\u007f":6})",
       "{\"a\":5,\"z\":2,\"\x7f\":6,\"\xc2\x80x\":4,\"\xc3\xa9\":1,\"\xc3\xbf\":3}"},
      {R"({"abcdefgh\u00e9":1,"abcdefghz":2,"abcdefgh":3,"abcdefg\u00e9":4,"abcdefgz":5})",
       "{\"abcdefgh\":3,\"abcdefghz\":2,\"abcdefgh\xc3\xa9\":1,\"abcdefgz\":5,\"abcdefg\xc3\xa9\":"
       "4}"},
      {"{\"\xf0\x9f\x98\x80\":1,\"\xe6\x9d\xb1\":2,\"\xc3\xa9\":3}",
       "{\"\xc3\xa9\":3,\"\xe6\x9d\xb1\":2,\"\xf0\x9f\x98\x80\":1}"},
      // Repeated names, the last of which wins, at every depth.
      {R"({"x":{"k":1,"k":2,"j":{"m":1,"m":{"q":1,"q":2}}},"x":{"kk":{"a":1,"a":2},"kk":3},"b":[{"c":1,"c":2}]})",
       R"({"b":[{"c":2}],"x":{"kk":3}})"},
      {R"({"a":{"b":{"c":{"d":1,"d":2},"c":{"e":1,"e":2}},"b":{"f":{"g":1,"g":2}}}})",
       R"({"a":{"b":{"f":{"g":2}}}})"},
      {R"({"long_shared_name":1,"long_shared_name":2,"long_shared_nam":3,"long_shared_name":4})",
       R"({"long_shared_nam":3,"long_shared_name":4})"},
      // Objects out of order inside objects out of order, with arrays between them.
      {R"({"b":{"d":{"f":1,"e":2},"c":[{"h":1,"g":2}]},"a":{"z":{"y":{"x":{"w":1,"v":2},"u":3},"t":4},"s":5}})",
       R"({"a":{"s":5,"z":{"t":4,"y":{"u":3,"x":{"v":2,"w":1}}}},"b":{"c":[{"g":2,"h":1}],"d":{"e":2,"f":1}}})"},
      {R"([{"b":1,"a":{"d":1,"c":1}},[{"f":[{"h":1,"g":1}],"e":1}],{"j":{"l":1,"k":1},"i":{"n":1,"m":1}}])",
       R"([{"a":{"c":1,"d":1},"b":1},[{"e":1,"f":[{"g":1,"h":1}]}],{"i":{"m":1,"n":1},"j":{"k":1,"l":1}}])"},
      {R"({"in_order":{"a":{"d":1,"c":2},"b":[{"f":1,"e":2}]},"z":1})",
       R"({"in_order":{"a":{"c":2,"d":1},"b":[{"e":2,"f":1}]},"z":1})"},
      // Escaped names, kept decoded beside the output.
      {R"({"\u0062b":1,"\u0061":2,"\u0061\u0000":3,"\u0061b\u0063defghij":4,"abcdefghi":5})",
       R"({"a":2,"a\u0000":3,"abcdefghi":5,"abcdefghij":4,"bb":1})"},
  };
  Rewriter rewriter;
  for (const Case& c : cases) {
    EXPECT_EQ(through_value(c.text), c.written) << "input: " << c.text;
    expect_same(rewriter, c.text);
  }

  // Objects beyond the insertion sort's reach, with repeated names and one inside another.
  for (const int count : {24, 25, 40}) {
    for (const std::string_view stem : {"k", "member_name_"}) {
      expect_same(rewriter, numbered_object(count, stem, ""));
      const std::string inner = numbered_object(count, stem, R"({"b":1,"a":2,"b":3})");
      expect_same(rewriter, numbered_object(count, stem, inner));
      std::string pair = "[";
      pair += inner;
      pair += ',';
      pair += inner;
      pair += ']';
      expect_same(rewriter, pair);
    }
  }

  // Faults deep inside objects that are out of order leave the rewriter ready for the next value.
  const char* faults[] = {
      R"({"b":{"d":1,"c":2},"a":{"f":1,"e":tru}})",
      R"({"b":{"d":{"g":1,"f":2},"c":2},"a":[{"f":1,"e":2},{"z":1,"y":)",
      R"({"b":{"d":1,"c":2},"a":{"f":1,"f":2},"a")",
  };
  for (const char* fault : faults) {
    expect_same(rewriter, fault);
    expect_same(rewriter, R"({"b":{"d":1,"c":2},"a":{"f":1,"e":2}})");
  }

  // Text already in the output stays in front of the value.
  Reader reader(R"({"b":{"d":1,"c":2},"a":3})");
  std::string out = "before:";
  ASSERT_TRUE(rewriter.rewrite(reader, out, 1));
  EXPECT_EQ(out, R"(before:{"a":3,"b":{"c":2,"d":1}})");
}

// Random objects whose names share long prefixes, hold NUL bytes and bytes above 0x7f, and are
// the start of one another, in objects of up to 30 members nested in one another.
void random_named_object(std::mt19937& rng, int depth, std::string& out) {
  static const char* const kNames[] = {"k",
                                       "ka",
                                       "kalpha",
                                       "kalpha\\u0000",
                                       "kalphabet",
                                       "kalphabet2",
                                       "kalphabet1",
                                       "kalphabetz",
                                       "kalphabet\\u00e9",
                                       "kalphabe",
                                       "\\u0000",
                                       "",
                                       "\xc3\xa9",
                                       "\xc3\xa9t\xc3\xa9",
                                       "k\\u00ff",
                                       "kalphab\\u0080",
                                       "kalphabet_with_a_long_tail",
                                       "kalphabet_with_a_long_tail2",
                                       "kalphabet_with_a",
                                       "kalphabet_with_a\\u0000",
                                       "kalphabet_with_a\\u00e9",
                                       "kalphabet_with_\\u00e9"};
  const int count = static_cast<int>(rng() % (rng() % 4 == 0 ? 31 : 6));
  out += '{';
  for (int i = 0; i < count; ++i) {
    if (i != 0) out += ',';
    out += '"';
    out += kNames[rng() % std::size(kNames)];
    out += "\":";
    if (depth < 4 && rng() % 3 == 0) {
      if (rng() % 4 == 0) {
        out += '[';
        random_named_object(rng, depth + 1, out);
        out += ']';
      } else {
        random_named_object(rng, depth + 1, out);
      }
    } else {
      out += std::to_string(rng() % 100);
    }
  }
  out += '}';
}

TEST(JsonRewriter, MatchesTheValueOnObjectsOfLongAndOddNames) {
  std::mt19937 rng(8);
  Rewriter rewriter;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    random_named_object(rng, 1, text);
    expect_same(rewriter, text);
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
