// Tests of json::parse: accepted texts, every fault with its column, numbers, strings, nesting.
#include "json/parser.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "json/value.h"

namespace tamrix::json {
namespace {

struct FaultCase {
  std::string input;
  std::string description;
  std::size_t column;
};

void expect_fault(const FaultCase& c) {
  const auto result = parse(c.input);
  ASSERT_FALSE(result.has_value()) << "input: " << c.input;
  EXPECT_EQ(result.error().description, c.description) << "input: " << c.input;
  EXPECT_EQ(result.error().column, c.column) << "input: " << c.input;
}

TEST(JsonParser, ReportsEndOfTextAtTheLastByte) {
  const FaultCase cases[] = {
      {"", "EOF while parsing a value", 0},
      {"   ", "EOF while parsing a value", 3},
      {"[", "EOF while parsing a list", 1},
      {"[1", "EOF while parsing a list", 2},
      {"[1, ", "EOF while parsing a value", 4},
      {"{", "EOF while parsing an object", 1},
      {R"({"a")", "EOF while parsing an object", 4},
      {R"({"a":)", "EOF while parsing a value", 5},
      {R"({"a":1)", "EOF while parsing an object", 6},
      {R"({"a":1,)", "EOF while parsing a value", 7},
      {R"("abc)", "EOF while parsing a string", 4},
      {R"("a\)", "EOF while parsing a string", 3},
      {R"("\u12)", "EOF while parsing a string", 5},
      {R"("\ud800)", "EOF while parsing a string", 7},
      {R"("\ud800\)", "EOF while parsing a string", 8},
      {"nul", "EOF while parsing a value", 3},
      {"[fals", "EOF while parsing a value", 5},
      {"-", "EOF while parsing a value", 1},
      {"1.", "EOF while parsing a value", 2},
      {"1e", "EOF while parsing a value", 2},
      {"[1e+", "EOF while parsing a value", 4},
  };
  for (const auto& c : cases) expect_fault(c);
}

TEST(JsonParser, ReportsStructuralFaultsAtTheOffendingByte) {
  const FaultCase cases[] = {
      {"hello", "expected value", 1},
      {"[,1]", "expected value", 2},
      {"[1,,2]", "expected value", 4},
      {R"({"a":})", "expected value", 6},
      {"+1", "expected value", 1},
      {".5", "expected value", 1},
      {"NaN", "expected value", 1},
      {"'a'", "expected value", 1},
      {"\xEF\xBB\xBF{}", "expected value", 1},
      {R"({"a" 1})", "expected `:`", 6},
      {"[1 2]", "expected `,` or `]`", 4},
      {R"({"a":1 "b":2})", "expected `,` or `}`", 8},
      {R"({"a":1])", "expected `,` or `}`", 7},
      {"{1:2}", "key must be a string", 2},
      {"{,}", "key must be a string", 2},
      {R"({"a":1,2:3})", "key must be a string", 8},
      {"[1,]", "trailing comma", 4},
      {"[1 , ]", "trailing comma", 6},
      {R"({"a":1,})", "trailing comma", 8},
      {"{} {}", "trailing characters", 4},
      {"truex", "trailing characters", 5},
      {"1 2", "trailing characters", 3},
      {"12x", "trailing characters", 3},
      {"1.5.3", "trailing characters", 4},
      {"[]]", "trailing characters", 3},
      {"trux", "expected ident", 4},
      {"nulL", "expected ident", 4},
      {"[truE]", "expected ident", 5},
      {"fxlse", "expected ident", 2},
  };
  for (const auto& c : cases) expect_fault(c);
}

TEST(JsonParser, ReportsMalformedNumbers) {
  const FaultCase cases[] = {
      {"-x", "invalid number", 2},
      {"-]", "invalid number", 2},
      {"01", "invalid number", 2},
      {"-01", "invalid number", 3},
      {"00", "invalid number", 2},
      {"1.]", "invalid number", 3},
      {"[1.e5]", "invalid number", 4},
      {"1e]", "invalid number", 3},
      {"1e+x", "invalid number", 4},
      {"1E-.", "invalid number", 4},
      // Out of range is known once the number has been read; it points at its last byte.
      {"1e400", "number out of range", 5},
      {"[-1.5e309]", "number out of range", 9},
      {std::string(400, '9'), "number out of range", 400},
      {"0." + std::string(400, '0') + "1e800", "number out of range", 407},
  };
  for (const auto& c : cases) expect_fault(c);
}

TEST(JsonParser, ReportsStringFaults) {
  const FaultCase cases[] = {
      {R"("\x")", "invalid escape", 3},
      {R"("\U0041")", "invalid escape", 3},
      {R"("ab\')", "invalid escape", 5},
      {R"("\u")", "unexpected end of hex escape", 4},
      {R"("\u12x4")", "unexpected end of hex escape", 6},
      {R"("\ud800\u12")", "unexpected end of hex escape", 12},
      {R"("\udc00")", "invalid unicode code point", 7},
      {R"("\uDFFF")", "invalid unicode code point", 7},
      {R"("\ud800")", "lone leading surrogate in hex escape", 8},
      {R"("\ud800x")", "lone leading surrogate in hex escape", 8},
      {R"("\ud800\n")", "lone leading surrogate in hex escape", 9},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape", 13},
      {R"("\ud800\ud800")", "lone leading surrogate in hex escape", 13},
      {"\"a\x01z\"", "control character (\\u0000-\\u001F) found while parsing a string", 3},
      {"\"\t\"", "control character (\\u0000-\\u001F) found while parsing a string", 2},
      {"\"\n\"", "control character (\\u0000-\\u001F) found while parsing a string", 2},
      {std::string("\"\0\"", 3), "control character (\\u0000-\\u001F) found while parsing a string",
       2},
  };
  for (const auto& c : cases) expect_fault(c);
}

TEST(JsonParser, RefusesMalformedUtf8InStrings) {
  const FaultCase cases[] = {
      {"\"\x80\"", "invalid unicode code point", 2},              // lone continuation byte
      {"\"ab\xFF\"", "invalid unicode code point", 4},            // never valid
      {"\"\xC0\xAF\"", "invalid unicode code point", 2},          // overlong lead byte
      {"\"\xE0\x80\x80\"", "invalid unicode code point", 3},      // overlong three bytes
      {"\"\xED\xA0\x80\"", "invalid unicode code point", 3},      // encoded surrogate
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point", 3},  // beyond U+10FFFF
      {"\"\xF5\x80\x80\x80\"", "invalid unicode code point", 2},
      {"\"\xC3(\"", "invalid unicode code point", 3},     // missing continuation
      {"\"\xE2\x82\"", "invalid unicode code point", 4},  // cut short by the quote
      {"\"\xE2\x82", "EOF while parsing a string", 3},
      {"\xC3\xA9", "expected value", 1},  // outside a string no byte above 0x7F can start a value
  };
  for (const auto& c : cases) expect_fault(c);
}

// Joins pieces into one string (the tests build many inputs from a varying plain prefix).
std::string join(std::initializer_list<std::string_view> pieces) {
  std::string joined;
  for (std::string_view piece : pieces) joined += piece;
  return joined;
}

TEST(JsonParser, FindsTheStopByteAtEveryOffsetOfALongString) {
  // Strings are scanned a word at a time; the byte that ends a run must be found wherever it
  // falls within a word, and be reported at its own column.
  for (std::size_t prefix = 0; prefix < 20; ++prefix) {
    const std::string plain(prefix, 'a');
    SCOPED_TRACE("prefix " + std::to_string(prefix));

    const auto closed = parse(join({"\"", plain, "\"   "}));
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(*closed, Value(plain));

    const auto escaped = parse(join({"\"", plain, "\\n", plain, "\""}));
    ASSERT_TRUE(escaped.has_value());
    EXPECT_EQ(*escaped, Value(join({plain, "\n", plain})));

    const auto accented = parse(join({"\"", plain, "\xC3\xA9", plain, "\""}));
    ASSERT_TRUE(accented.has_value());
    EXPECT_EQ(*accented, Value(join({plain, "\xC3\xA9", plain})));

    expect_fault({join({"\"", plain, "\x1F", plain, "\""}),
                  "control character (\\u0000-\\u001F) found while parsing a string", prefix + 2});
    expect_fault(
        {join({"\"", plain, "\xFF", plain, "\""}), "invalid unicode code point", prefix + 2});
    expect_fault({"\"" + plain, "EOF while parsing a string", prefix + 1});
  }
}

struct ValueCase {
  std::string input;
  Value expected;
};

TEST(JsonParser, ReadsScalars) {
  const ValueCase cases[] = {
      {"null", Value()},
      {"true", Value(true)},
      {" \t\r\nfalse \t\r\n", Value(false)},
      {"0", Value(std::uint64_t{0})},
      {"-0", Value(std::uint64_t{0})},
      {"42", Value(std::uint64_t{42})},
      {"-42", Value(std::int64_t{-42})},
      {"18446744073709551615", Value(std::numeric_limits<std::uint64_t>::max())},
      {"18446744073709551616", Value(18446744073709551616.0)},
      {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
      {"-9223372036854775809", Value(-9223372036854775809.0)},
      {"1E2", Value(100.0)},
      {"1.0", Value(1.0)},
      {"-0.0", Value(-0.0)},
      {"1.5", Value(1.5)},
      {"-2.5e-10", Value(-2.5e-10)},
      {"1e+2", Value(100.0)},
      {"0.1", Value(0.1)},
      {"2.2250738585072014e-308", Value(2.2250738585072014e-308)},
      {"5e-324", Value(5e-324)},
      {"1.7976931348623157e308", Value(1.7976931348623157e308)},
      {"1e-400", Value(0.0)},
      {"0e999999999999999999999", Value(0.0)},
      {"\"\"", Value("")},
      {R"("a\"b\\c\/d\be\ff\ng\rh\ti")", Value("a\"b\\c/d\be\ff\ng\rh\ti")},
      {R"("\u0041\u00e9\u20AC")", Value("A\xC3\xA9\xE2\x82\xAC")},
      {R"("\ud83d\ude00")", Value("\xF0\x9F\x98\x80")},
      {R"("\uDBFF\uDFFF")", Value("\xF4\x8F\xBF\xBF")},
      {R"("\u0000")", Value(std::string(1, '\0'))},
      {"\"/\x7F\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBF\"",
       Value("/\x7F\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBF")},
  };
  for (const auto& c : cases) {
    const auto result = parse(c.input);
    ASSERT_TRUE(result.has_value()) << c.input << ": " << result.error().to_string();
    EXPECT_EQ(*result, c.expected) << "input: " << c.input;
  }
  // Equality of doubles cannot tell the zeros apart.
  EXPECT_TRUE(std::signbit(parse("-1e-400")->as_double()));
  EXPECT_TRUE(std::signbit(parse("-0.0")->as_double()));
}

// Each text reads as the double nearest to it, ties to even: the bit patterns are those of a
// correctly rounding conversion. The texts sit where a conversion that is merely close goes
// wrong: halfway cases decided by a digit far down a long mantissa, the subnormal range and its
// edge, the largest double, and texts that fall outside the range.
TEST(JsonParser, ReadsDoublesToTheNearestBitPattern) {
  struct BitsCase {
    std::string input;
    std::uint64_t bits;
  };
  const BitsCase cases[] = {
      {"0.1", 0x3fb999999999999a},
      {"-0.000001", 0xbeb0c6f7a0b5ed8d},
      {"1e23", 0x44b52d02c7e14af6},
      {"1e22", 0x4480f0cf064dd592},
      {"0.30000000000000004", 0x3fd3333333333334},
      // 2^53 + 1 lies halfway between two doubles; the even one is 2^53. A nonzero digit 27
      // places after the point tips it to the one above.
      {"9007199254740993.0", 0x4340000000000000},
      {"-9007199254740993e0", 0xc340000000000000},
      {"9007199254740993.000000000000000000000000001", 0x4340000000000001},
      {"1.00000000000000011102230246251565404236316680908203125", 0x3ff0000000000000},
      {"1.00000000000000011102230246251565404236316680908203125" + std::string(40, '0') + "1",
       0x3ff0000000000001},
      {"3.141592653589793238462643383279502884197169399375105820974944592307816406286",
       0x400921fb54442d18},
      {std::string(300, '9') + ".5", 0x7e37e43c8800759c},
      {"0." + std::string(400, '0') + "1e400", 0x3fb999999999999a},
      // The smallest normal double and the largest subnormal one below it.
      {"2.2250738585072014e-308", 0x0010000000000000},
      {"2.2250738585072011e-308", 0x000fffffffffffff},
      {"2.2250738585072011360574097967091319759348195463516456480234261097248222220210769455165295"
       "2390813508791414915891303962110687008643869459464552765720740782062174337998814106326732"
       "9253552286881372149012981122451451889849057222307285255133155755015914397476397983411801"
       "99932396254828901710708185069063066665599493827577257201576306269066333264756530e-308",
       0x000fffffffffffff},
      {"1e-320", 0x00000000000007e8},
      // 2^-1074, the smallest subnormal, and the texts at half of it: just above rounds up to
      // it, just below rounds to a zero that keeps the text's sign.
      {"4.9406564584124654e-324", 0x0000000000000001},
      {"5e-324", 0x0000000000000001},
      {"2.4703282292062328e-324", 0x0000000000000001},
      {"2.4703282292062327e-324", 0x0000000000000000},
      {"-2.4703282292062327e-324", 0x8000000000000000},
      {"-1e-400", 0x8000000000000000},
      // DBL_MAX, and a text below the halfway point to the next power of two, which still
      // rounds down to it.
      {"1.7976931348623157e308", 0x7fefffffffffffff},
      {"1.7976931348623158e308", 0x7fefffffffffffff},
      {"-1.7976931348623158e308", 0xffefffffffffffff},
  };
  for (const auto& c : cases) {
    const auto result = parse(c.input);
    ASSERT_TRUE(result.has_value()) << c.input << ": " << result.error().to_string();
    ASSERT_TRUE(result->is_double()) << "input: " << c.input;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(result->as_double()), c.bits) << "input: " << c.input;
  }
  // Past the halfway point above DBL_MAX a text rounds to infinity, which is out of range.
  const FaultCase beyond[] = {
      {"1.7976931348623159e308", "number out of range", 22},
      {"-1.7976931348623159e308", "number out of range", 23},
      {"[1.8e308]", "number out of range", 8},
  };
  for (const auto& c : beyond) expect_fault(c);
}

TEST(JsonParser, ReadsArraysAndObjectsWithMembersSortedAndLastValueKept) {
  Object inner;
  inner.insert_or_assign("a", Value(2));
  inner.insert_or_assign("b", Value(3));
  Object outer;
  outer.insert_or_assign("x", Value(Array{Value(1), Value(inner), Value(Array{})}));
  outer.insert_or_assign("", Value(Object()));

  const ValueCase cases[] = {
      {"[]", Value(Array{})},
      {" [ 1 , \"a\" , null ] ", Value(Array{Value(1), Value("a"), Value()})},
      {R"({"b":3,"a":2})", Value(inner)},
      {R"({"b":1,"a":2,"b":3})", Value(inner)},
      {R"({"a":1,"a":2,"b":3})", Value(inner)},
      {" { \"x\" : [ 1 , { \"b\" : 3 , \"a\" : 2 } , [ ] ] , \"\" : { } } ", Value(outer)},
      // Sibling objects at one level, each with objects inside, must not share members.
      {R"([{"b":3,"a":2},{"x":[1,{"b":3,"a":2},[]],"":{}},{"a":2,"b":3}])",
       Value(Array{Value(inner), Value(outer), Value(inner)})},
  };
  for (const auto& c : cases) {
    const auto result = parse(c.input);
    ASSERT_TRUE(result.has_value()) << c.input << ": " << result.error().to_string();
    EXPECT_EQ(*result, c.expected) << "input: " << c.input;
  }
}

TEST(JsonParser, SortsObjectsOfEverySize) {
  // Members in reverse order, each name given twice: the sorted object keeps the second values.
  for (const int size : {2, 31, 32, 33, 200}) {
    std::string text = "{";
    Object expected;
    for (int round = 0; round < 2; ++round) {
      for (int i = size - 1; i >= 0; --i) {
        // A char before the temporary, not "k": g++ 12 at -O3 reports a string literal put before
        // a temporary string as an overlapping copy (a false -Wrestrict).
        const std::string name = 'k' + std::to_string(i);
        if (text.size() > 1) text += ',';
        text += '"';
        text += name;
        text += "\":";
        text += std::to_string(round * 1000 + i);
        expected.insert_or_assign(name, Value(round * 1000 + i));
      }
    }
    text += '}';
    const auto result = parse(text);
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
    EXPECT_EQ(*result, Value(expected)) << "size " << size;
  }
}

TEST(JsonParser, AcceptsNestingUpTo127Levels) {
  const auto arrays = parse(std::string(127, '[') + std::string(127, ']'));
  EXPECT_TRUE(arrays.has_value());

  std::string objects;
  for (int i = 0; i < 126; ++i) objects += R"({"a":)";
  objects += "[]" + std::string(126, '}');
  EXPECT_TRUE(parse(objects).has_value());

  expect_fault({std::string(128, '[') + std::string(128, ']'), "recursion limit exceeded", 128});
  expect_fault({std::string(126, '[') + R"({"a":{}})" + std::string(126, ']'),
                "recursion limit exceeded", 132});
}

TEST(JsonParser, FailsCleanlyOnAMillionOpeningBrackets) {
  expect_fault({std::string(1'000'000, '['), "recursion limit exceeded", 128});
  std::string objects;
  for (int i = 0; i < 200'000; ++i) objects += R"({"":)";
  expect_fault({objects, "recursion limit exceeded", 128 * 4 - 3});
}

TEST(JsonParseError, NamesLineAndColumn) {
  EXPECT_EQ((ParseError{"trailing comma", 7}).to_string(), "trailing comma at line 1 column 7");
  EXPECT_EQ(parse("hello").error().to_string(), "expected value at line 1 column 1");
}

}  // namespace
}  // namespace tamrix::json
