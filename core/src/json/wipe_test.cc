// Tests of wiping a JSON value: every string, at every depth, and member names.
#include "json/wipe.h"

#include <gtest/gtest.h>

#include <string>

#include "json/parser.h"
#include "json/value.h"
#include "json/writer.h"

namespace tamrix::json {
namespace {

TEST(JsonWipe, EmptiesEveryStringAndMemberNameAndKeepsTheShape) {
  auto parsed =
      parse(R"({"session":{"token":"a-token-long-enough-for-the-heap","n":1},)"
            R"("list":["another-string-long-enough-for-the-heap",true,null,[{"deep":"x"}]]})");
  ASSERT_TRUE(parsed.has_value());
  Value value = std::move(parsed).value();
  const std::string& token =
      value.as_object().find("session")->as_object().find("token")->as_string();
  const char* buffer = token.data();
  const std::size_t capacity = token.capacity();
  wipe(value);
  EXPECT_EQ(to_string(value), R"({"":["",true,null,[{"":""}]],"":{"":1,"":""}})");
  // The token's own buffer, still held by its now empty string, is zeros throughout.
  EXPECT_EQ(std::string(buffer, capacity), std::string(capacity, '\0'));
}

}  // namespace
}  // namespace tamrix::json
