// Tests of decode_request: the accepted shapes, and the first fault of a line in reading order.
#include "rpc/request.h"

#include <gtest/gtest.h>

#include <string>

#include "json/parser.h"
#include "json/value.h"

namespace tamrix {
namespace {

// Runs decode_request on literal lines and compares either the decoded id, method and params or
// the exact text of the error. Accepted lines are checked in a table whose expected id and params
// are JSON text, turned into values by json_of, so both sides are compared as values and not as
// spelling. Refused lines sit in tables of FaultCase that each test hands to expect_faults, which
// matches the whole message, position included. The tables follow the decoder's branches: a line
// that is neither object nor array, the object form, the array form, and nesting depth.
json::Value json_of(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  // EXPECT_TRUE lets the test go on after a bad expected text, so a default value stands in here
  // instead of dereferencing a failed result.
  return value.has_value() ? *value : json::Value();
}

TEST(DecodeRequest, AcceptsObjectAndArrayForms) {
  const struct {
    std::string line;
    std::string id;  // as JSON text
    std::string method;
    std::string params;  // as JSON text
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"core.hello"})", "1", "core.hello", "null"},
      {R"({"id":"a","method":"core.echo","params":{"b":1,"a":2}})", R"("a")", "core.echo",
       R"({"a":2,"b":1})"},
      {R"({"method":"m","id":null})", "null", "m", "null"},
      {R"({"params":[1,{"x":null}],"method":"m","jsonrpc":"1.0"})", "null", "m",
       R"([1,{"x":null}])"},
      {R"({"id":{"b":1,"b":2},"method":"m","params":{"a":1,"a":[2]}})", R"({"b":2})", "m",
       R"({"a":[2]})"},
      {R"({"Method":5,"method":"m","extra":{"deep":[1,2,{"x":1e300}]}})", "null", "m", "null"},
      {R"({"\u006dethod":"m","i\u0064":-1.50})", "-1.5", "m", "null"},
      {" \t{\"method\":\"\",\"params\":null} \t\r\n", "null", "", "null"},
      {R"([7,"core.echo"])", "7", "core.echo", "null"},
      {R"([null,"m",[1]])", "null", "m", "[1]"},
      {R"( [ "x" , "m" , { "b" : 1 , "a" : 2 } ] )", R"("x")", "m", R"({"a":2,"b":1})"},
  };
  for (const auto& c : cases) {
    const auto request = decode_request(c.line);
    // Must be an ASSERT: the lines below dereference the request, which holds nothing after a
    // fault.
    ASSERT_TRUE(request.has_value()) << c.line << ": " << request.error().to_string();
    EXPECT_EQ(request->id, json_of(c.id)) << c.line;
    EXPECT_EQ(request->method, c.method) << c.line;
    EXPECT_EQ(request->params, json_of(c.params)) << c.line;
  }

  // In a raw string the escape reaches the decoder as six characters, and the decoder turns it
  // into one zero byte.
  const auto with_nul = decode_request(R"({"method":"a\u0000b"})");
  ASSERT_TRUE(with_nul.has_value());
  // The length 3 is needed, since a std::string built from the bare literal would end at the zero
  // byte and hold just "a".
  EXPECT_EQ(with_nul->method, std::string("a\0b", 3));
}

// The message is the full to_string() text, with the line and column at its end.
struct FaultCase {
  std::string line;
  std::string message;
};

// Takes a pointer pair so that tables of different lengths can share it. A line that is wrongly
// accepted ends this call, skipping the rest of its table, because ASSERT returns from the
// enclosing void function; a wrong message is recorded and the loop goes on.
void expect_faults(const FaultCase* begin, const FaultCase* end) {
  for (const FaultCase* c = begin; c != end; ++c) {
    const auto request = decode_request(c->line);
    ASSERT_FALSE(request.has_value()) << c->line << " was accepted";
    // The failure is reported at this line for every table, so the input is printed to tell which
    // case it was.
    EXPECT_EQ(request.error().to_string(), c->message) << "line: " << c->line;
  }
}

TEST(DecodeRequest, RefusesAnythingButAnObjectOrArray) {
  const FaultCase cases[] = {
      {"hello", "expected value at line 1 column 1"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      // The value is read whole before its type is judged, and judged before what follows it.
      {"truex", "invalid type: boolean `true`, expected struct Request at line 1 column 4"},
      {"false", "invalid type: boolean `false`, expected struct Request at line 1 column 5"},
      {"null", "invalid type: null, expected struct Request at line 1 column 4"},
      {"5 x", "invalid type: integer `5`, expected struct Request at line 1 column 1"},
      {"-7", "invalid type: integer `-7`, expected struct Request at line 1 column 2"},
      {"-0", "invalid type: integer `0`, expected struct Request at line 1 column 2"},
      {"18446744073709551615",
       "invalid type: integer `18446744073709551615`, expected struct Request at line 1 column "
       "20"},
      {"1E2", "invalid type: floating point `100.0`, expected struct Request at line 1 column 3"},
      {"1.5", "invalid type: floating point `1.5`, expected struct Request at line 1 column 3"},
      {"1e300", "invalid type: floating point `1e300`, expected struct Request at line 1 column 5"},
      {"1e400", "number out of range at line 1 column 5"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {R"("a\"b")", R"(invalid type: string "a\"b", expected struct Request at line 1 column 6)"},
      {R"("\u0001\t/")",
       R"(invalid type: string "\u0001\t/", expected struct Request at line 1 column 11)"},
  };
  expect_faults(std::begin(cases), std::end(cases));
}

// Pairs of cases pin the reading order. `{"method":5,"x":tru}` stops at the 5, but with the
// members swapped the fault is in `tru`. A repeated name fails at its closing quote: in
// `{"method":"a","method":5}` the second name spans columns 15 to 22, so the fault is at 22 and
// the 5 is not looked at. A missing method is known only at the closing brace, column 8 of
// `{"id":3}`, and is reported before any trailing text.
TEST(DecodeRequest, ChecksObjectMembersAsTheyArrive) {
  const FaultCase cases[] = {
      {R"({"id":3})", "missing field `method` at line 1 column 8"},
      {R"({"id":1} x)", "missing field `method` at line 1 column 8"},
      {"{}", "missing field `method` at line 1 column 2"},
      {R"({"id":1,"method":5})",
       "invalid type: integer `5`, expected a string at line 1 column 18"},
      {R"({"id":1,"method":55})",
       "invalid type: integer `55`, expected a string at line 1 column 19"},
      {R"({"method":null})", "invalid type: null, expected a string at line 1 column 14"},
      {R"({"method":true})", "invalid type: boolean `true`, expected a string at line 1 column 14"},
      {R"({"method":-2.50})",
       "invalid type: floating point `-2.5`, expected a string at line 1 column 15"},
      {R"({"method":{"a":tru}})", "invalid type: map, expected a string at line 1 column 11"},
      {R"({"method":[1,)", "invalid type: sequence, expected a string at line 1 column 11"},
      {R"({"method":5x})", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"({"method":tru})", "expected ident at line 1 column 14"},
      {R"({"method":"core.hello","x":tru})", "expected ident at line 1 column 31"},
      {R"({"method":5,"x":tru})",
       "invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"({"x":tru,"method":5})", "expected ident at line 1 column 9"},
      {R"({"method":"a","method":5})", "duplicate field `method` at line 1 column 22"},
      {R"({"id":null,"id":1,"method":"m"})", "duplicate field `id` at line 1 column 15"},
      {R"({"method":"m","params":1,"params":2})", "duplicate field `params` at line 1 column 33"},
      {R"({"method":"m","params":1,"params")", "duplicate field `params` at line 1 column 33"},
      {R"({"method":"m","x":"\ud800"})",
       "lone leading surrogate in hex escape at line 1 column 26"},
      {R"({"method":"m","x":01})", "invalid number at line 1 column 20"},
      {R"({"method":"m","x":1e400})", "number out of range at line 1 column 23"},
      {R"({"method":"m","x":1,})", "trailing comma at line 1 column 21"},
      {R"({"method":"m" "x":1})", "expected `,` or `}` at line 1 column 15"},
      {R"({"method" "m"})", "expected `:` at line 1 column 11"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"method":"m")", "EOF while parsing an object at line 1 column 13"},
      {R"({"method":"m","params":)", "EOF while parsing a value at line 1 column 23"},
      {R"({"method":"a"} {"method":"b"})", "trailing characters at line 1 column 16"},
      {R"({"method":"a"}x)", "trailing characters at line 1 column 15"},
  };
  expect_faults(std::begin(cases), std::end(cases));
}

// A request object wrapped in an array is no batch: the object is taken as the id, and the array
// then closes one element long. After params a comma may be followed by a fourth element, which is
// refused at its first byte, so `4` and `tru` both give column 13; a closing bracket there is a
// trailing comma instead, and the end of the line an EOF fault.
TEST(DecodeRequest, ChecksArrayElementsInOrder) {
  const FaultCase cases[] = {
      {"[]", "invalid length 0, expected struct Request with 3 elements at line 1 column 2"},
      {"[1]", "invalid length 1, expected struct Request with 3 elements at line 1 column 3"},
      {R"([{"id":1,"method":"core.hello"}])",
       "invalid length 1, expected struct Request with 3 elements at line 1 column 32"},
      {"[1,5]", "invalid type: integer `5`, expected a string at line 1 column 4"},
      {"[1,[2]]", "invalid type: sequence, expected a string at line 1 column 4"},
      {R"([1,"m",null,4])", "trailing characters at line 1 column 13"},
      {R"([1,"m",null,tru)", "trailing characters at line 1 column 13"},
      {R"([1,"m",null,])", "trailing comma at line 1 column 13"},
      {R"([1,"m",null,)", "EOF while parsing a value at line 1 column 12"},
      {R"([1,"m",null)", "EOF while parsing a list at line 1 column 11"},
      {R"([1,"m")", "EOF while parsing a list at line 1 column 6"},
      {R"([1,"m",])", "trailing comma at line 1 column 8"},
      {R"([1,"m" 2])", "expected `,` or `]` at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[tru", "EOF while parsing a value at line 1 column 4"},
  };
  expect_faults(std::begin(cases), std::end(cases));
}

TEST(DecodeRequest, CountsTheRequestAsTheFirstNestingLevel) {
  // The request is level 1, so a member value may open 126 levels of its own.
  const std::string deepest = std::string(126, '[') + std::string(126, ']');
  // The three lines put the same depth in an id, in an ignored member and in the array form, as
  // each is read by its own call with the member depth.
  EXPECT_TRUE(decode_request(R"({"id":)" + deepest + R"(,"method":"m"})").has_value());
  EXPECT_TRUE(decode_request(R"({"method":"m","x":)" + deepest + "}").has_value());
  EXPECT_TRUE(decode_request(R"([)" + deepest + R"(,"m"])").has_value());

  // One level more: with the request as level 1, the 127th bracket would open level 128, which is
  // refused.
  const std::string deeper = std::string(127, '[') + std::string(127, ']');
  // Each column is the text before the value plus 127, the bracket that goes too deep: `{"id":` is
  // 6 characters, giving 133, and the lone `[` gives 128. In the last case the request itself is
  // the first bracket, so reading stops at the 128th of the million.
  const FaultCase cases[] = {
      {R"({"id":)" + deeper + R"(,"method":"m"})", "recursion limit exceeded at line 1 column 133"},
      {R"({"method":"m","params":)" + deeper + "}",
       "recursion limit exceeded at line 1 column 150"},
      {R"({"method":"m","x":)" + deeper + "}", "recursion limit exceeded at line 1 column 145"},
      {"[" + deeper + R"(,"m"])", "recursion limit exceeded at line 1 column 128"},
      {std::string(1'000'000, '['), "recursion limit exceeded at line 1 column 128"},
  };
  expect_faults(std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace tamrix
