// Tests of the header rules: which names and values a request may carry.
#include "http/header_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace tamrix::http {
namespace {

// Runs tables of text and expected verdict through the two header checks, so a new case is one
// more row. Rows with a NUL give std::string an explicit length, since the literal alone would end
// there and leave the byte untested.
TEST(HeaderRules, TokensAreNonEmptyRunsOfTokenCharacters) {
  const struct {
    std::string text;
    bool token;
  } cases[] = {
      {"content-type", true},
      {"X-Custom_1", true},
      {"!#$%&'*+-.^_`|~", true},
      {"GET", true},
      {"", false},
      {"two words", false},
      {"name:", false},
      {"tab\there", false},
      {"quote\"", false},
      {"(paren)", false},
      {std::string("nul\0", 4), false},
      {"caf\xc3\xa9", false},
      {"slash/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_token(c.text), c.token) << "\"" << c.text << "\"";
  }
}

// An empty value passes, unlike an empty token, as the loop finds no byte to refuse. Rows sit on
// the limits: 0x1F and 0x7F fail, space (0x20) and '~' (0x7E) pass.
TEST(HeaderRules, ValuesRejectControlCharactersButTab) {
  const struct {
    std::string value;
    bool sendable;
  } cases[] = {
      {"", true},
      {"Bearer abc.DEF-123", true},
      {"Bearer ", true},
      {"a\tb", true},
      {"caf\xc3\xa9 \xff", true},
      {"~ !\"#", true},
      {"line\r\nInjected: yes", false},
      {"line\nbreak", false},
      {"carriage\rreturn", false},
      {std::string("nul\0byte", 8), false},
      {"\x01", false},
      {"\x1f", false},
      {"delete\x7f", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_sendable_header_value(c.value), c.sendable) << "\"" << c.value << "\"";
  }
}

}  // namespace
}  // namespace tamrix::http
