// Tests of the reader of the web-platform-tests JSON data files.
#include "conformance/wpt_json.h"

#include <gtest/gtest.h>

#include <string>

namespace tamrix::url::wpt {
namespace {

// The raw string hands the backslashes to the reader, so the escapes are decoded by the code under
// test and not by the compiler. The number is expected as written, "-1.5e3", not as -1500.
TEST(WptJson, ReadsTheShapesOfTheDataFiles) {
  const Result<JsonValue, std::string> value = parse_json(
      R"( [ "comment", {"input": "a\tb\u00fc\ud83d\udca9", "base": null, "failure": true,
      "n": -1.5e3, "list": [], "obj": {}} ] )");
  ASSERT_TRUE(value.has_value()) << value.error();
  ASSERT_EQ(value->kind, JsonValue::Kind::kArray);
  ASSERT_EQ(value->items.size(), 2U);
  EXPECT_EQ(value->items[0].text, "comment");
  const JsonValue& object = value->items[1];
  ASSERT_NE(object.find("input"), nullptr);
  EXPECT_EQ(object.find("input")->text, "a\tb\xC3\xBC\xF0\x9F\x92\xA9");
  EXPECT_EQ(object.find("base")->kind, JsonValue::Kind::kNull);
  EXPECT_TRUE(object.find("failure")->boolean);
  EXPECT_EQ(object.find("n")->text, "-1.5e3");
  EXPECT_EQ(object.find("missing"), nullptr);
}

TEST(WptJson, TurnsUnpairedSurrogatesIntoReplacementCharacters) {
  const std::pair<const char*, std::string> cases[] = {
      {R"("\ud800")", "\xEF\xBF\xBD"},
      {R"("\udc00x")", "\xEF\xBF\xBDx"},
      {R"("\ud800\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
  };
  for (const auto& [input, expected] : cases) {
    const Result<JsonValue, std::string> value = parse_json(input);
    ASSERT_TRUE(value.has_value()) << input;
    EXPECT_EQ(value->text, expected) << input;
  }
}

TEST(WptJson, RejectsMalformedText) {
  // The offsets show where the cursor stood: for the bad escape it is 3, already past the "x" at
  // 2. Of the 70 brackets, 65 open at depths 0 to 64, so the value at offset 65 is the first one
  // too deep.
  const std::pair<std::string, const char*> cases[] = {
      {"[1,]", "unexpected character at offset 3"},
      {"\"abc", "unterminated string at offset 4"},
      {"{\"a\" 1}", "expected ':' at offset 5"},
      {"[] x", "trailing text at offset 3"},
      {"\"\\x\"", "bad escape at offset 3"},
      {std::string(70, '[') + std::string(70, ']'), "nesting too deep at offset 65"},
  };
  for (const auto& [input, expected] : cases) {
    const Result<JsonValue, std::string> value = parse_json(input);
    ASSERT_FALSE(value.has_value()) << input;
    EXPECT_EQ(value.error(), expected) << input;
  }
}

}  // namespace
}  // namespace tamrix::url::wpt
