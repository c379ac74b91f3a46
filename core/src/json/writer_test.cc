// Tests of the JSON writer: compact layout, member order, string escapes, number forms.
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "json/parser.h"
#include "json/value.h"

namespace tamrix::json {
namespace {

// Checks the writer against literal expected text, and against the parser where a value has to
// survive being read back. The cases sit at the places where the output changes form: the switch
// between decimal and exponent layout, the ends of the integer ranges, and the eight-byte steps of
// the string scan. The last test ties written_size_bound to what write really produces, including
// that a reserved buffer does not grow.
TEST(JsonWriter, WritesDoublesInShortestFormWithFractionOrExponent) {
  const struct {
    double value;
    std::string text;
  } cases[] = {
      {100.0, "100.0"},
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123.456, "123.456"},
      {0.001234, "0.001234"},
      {0.00001, "0.00001"},
      {0.000015, "0.000015"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-2.5e-10, "-2.5e-10"},
      {1e15, "1000000000000000.0"},
      {-1.5e15, "-1500000000000000.0"},
      {999999999999999.9, "999999999999999.9"},
      {1e16, "1e16"},
      {12345678901234567.0, "1.2345678901234568e16"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {1.234e33, "1.234e33"},
      {1e300, "1e300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  // Each value goes through write_double directly and through write's kDouble case, so the two
  // paths cannot drift apart.
  for (const auto& c : cases) {
    std::string out;
    write_double(c.value, out);
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(to_string(Value(c.value)), c.text);
  }
}

TEST(JsonWriter, ReadsBackEveryDoubleItWrites) {
  // Spread over the whole range of magnitudes, including both ends of the decimal layout.
  for (double d = 1e-320; d < 1e305; d *= 3.7) {
    // The third value lies a few units in the last place away from d, so it tends to need nearly
    // all 17 digits; among the tiniest magnitudes it rounds back to d itself.
    for (const double v : {d, -d, d * (1 + 1e-15)}) {
      const std::string text = to_string(Value(v));
      const auto back = parse(text);
      ASSERT_TRUE(back.has_value()) << text;
      // A whole number such as 100.0 must keep its fraction or exponent in the text, or it would
      // be read back as an integer.
      ASSERT_TRUE(back->is_double()) << text;
      EXPECT_EQ(back->as_double(), v) << text;
    }
  }
}

TEST(JsonWriter, WritesIntegersInDecimal) {
  EXPECT_EQ(to_string(Value(0)), "0");
  EXPECT_EQ(to_string(Value(-1)), "-1");
  // Both extremes need their own path: the first does not fit a signed 64-bit integer, the second
  // has no positive counterpart in one.
  EXPECT_EQ(to_string(Value(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(to_string(Value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
}

TEST(JsonWriter, EscapesOnlyQuoteBackslashAndControlCharacters) {
  // The text starting with a NUL is built with an explicit length, since a plain literal would end
  // there. In the 34-byte case two clean words precede the quote at offset 16; scanning resumes at
  // 17, passes two more words and leaves the line feed to the byte loop. The last case sends a
  // full word of non-ASCII bytes through the scan before its tab.
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x0B\x1F", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"/\x7F\xC3\xA9\xF0\x9F\x98\x80", "\"/\x7F\xC3\xA9\xF0\x9F\x98\x80\""},
      {"0123456789abcdef\"0123456789abcdef\n", R"("0123456789abcdef\"0123456789abcdef\n")"},
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\t", "\"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\\t\""},
  };
  for (const auto& c : cases) {
    std::string out;
    write_string(c.text, out);
    EXPECT_EQ(out, c.written);
  }
}

// The views are read before the calling expression ends, so temporaries may be passed. A literal
// piece is measured up to its first NUL and could not carry one.
std::string join(std::initializer_list<std::string_view> pieces) {
  std::string joined;
  for (std::string_view piece : pieces) joined += piece;
  return joined;
}

TEST(JsonWriter, FindsTheByteToEscapeAtEveryOffset) {
  // Strings are scanned a word at a time; an escape must be found wherever it falls in a word.
  for (std::size_t prefix = 0; prefix < 20; ++prefix) {
    // Lengths 0 to 19 put the escape at each of the eight positions in a word at least twice. With
    // 3, the whole text is 7 bytes and no word is loaded; with 10, one clean word is skipped and
    // the escape is the third byte of the next. The same text after the escape checks that copying
    // resumes at the right byte.
    const std::string plain(prefix, 'x');
    EXPECT_EQ(to_string(Value(join({plain, "\x01", plain}))),
              join({"\"", plain, "\\u0001", plain, "\""}));
    EXPECT_EQ(to_string(Value(join({plain, "\\", plain}))),
              join({"\"", plain, "\\\\", plain, "\""}));
    EXPECT_EQ(to_string(Value(join({plain, "\xC3\xA9"}))), join({"\"", plain, "\xC3\xA9\""}));
  }
}

TEST(JsonWriter, WritesCompactWithMembersInByteOrder) {
  Object inner;
  inner.insert_or_assign("b", Value(2));
  inner.insert_or_assign("a", Value(1));
  Object outer;
  // Names go in out of order and are expected as Z (0x5A), a (0x61), z (0x7A), then 0xC3.
  // Comparing them as signed characters would put the last one first.
  outer.insert_or_assign("z", Value(Array{Value(1), Value(inner), Value(), Value(true)}));
  outer.insert_or_assign("\xC3\xA9", Value(false));
  outer.insert_or_assign("Z", Value(Object()));
  outer.insert_or_assign("a", Value(Array{}));
  EXPECT_EQ(to_string(Value(outer)),
            "{\"Z\":{},\"a\":[],\"z\":[1,{\"a\":1,\"b\":2},null,true],\"\xC3\xA9\":false}");

  // write must add to the string it is given and keep what was there.
  std::string appended = "prefix:";
  write(Value(inner), appended);
  EXPECT_EQ(appended, R"(prefix:{"a":1,"b":2})");
}

TEST(JsonWriter, RoundTripsWhatTheParserReads) {
  // The written text differs from the input on purpose: spaces go, members are reordered, 1.50
  // loses its zero, -0 comes back as the integer 0, 1E2 stays a double as 100.0, and the surrogate
  // pair becomes four UTF-8 bytes.
  const struct {
    std::string input;
    std::string written;
  } cases[] = {
      {R"( { "b" : [ 1.50 , -0 , 1E2 , "\u0041\/" ] , "a" : { } } )",
       R"({"a":{},"b":[1.5,0,100.0,"A/"]})"},
      {R"({"id":"\ud83d\ude00","x":[true,false,null]})",
       "{\"id\":\"\xF0\x9F\x98\x80\",\"x\":[true,false,null]}"},
  };
  for (const auto& c : cases) {
    const auto value = parse(c.input);
    ASSERT_TRUE(value.has_value()) << c.input;
    EXPECT_EQ(to_string(*value), c.written);
  }
}

TEST(JsonWriter, NeverWritesMoreThanItsSizeBound) {
  // The longest forms of each kind: control characters escaped as \u00XX, the widest integers
  // and doubles, and containers nesting them, in member names too.
  const std::string controls(40, '\x01');
  // The first two doubles are 24 characters each as spelled here, one in exponent and one in
  // decimal layout, against the 32 allowed per number.
  Array nested{Value(controls),
               Value(std::numeric_limits<std::int64_t>::min()),
               Value(-1.2345678901234567e-300),
               Value(-0.000012345678901234567),
               Value(1234567890123456.7),
               Value(std::numeric_limits<std::uint64_t>::max()),
               Value(false),
               Value(),
               Value(Array{}),
               Value(Object{})};
  Object object;
  object.insert_or_assign(controls, Value(nested));
  // An empty name with an empty value still takes five characters, so the fixed part of the member
  // allowance is exercised alone.
  object.insert_or_assign("", Value(""));
  const Value cases[] = {Value(controls), Value(nested), Value(object),
                         Value(Array{Value(object), Value(nested)})};
  for (const Value& value : cases) {
    const std::string text = to_string(value);
    EXPECT_LE(text.size(), written_size_bound(value)) << text;
    // Room reserved by the bound is never outgrown while the value is written.
    std::string out;
    out.reserve(written_size_bound(value));
    // reserve may provide more than was asked for, so the comparison uses the capacity actually
    // obtained.
    const std::size_t capacity = out.capacity();
    write(value, out);
    EXPECT_EQ(out.capacity(), capacity) << text;
  }
}

}  // namespace
}  // namespace tamrix::json
