// Tests of percent-encoding: each encode set's membership, and decoding.
#include "url/percent_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace tamrix::url {
namespace {

// All printable ASCII bytes and a few others, so each set's exact membership is visible.
constexpr std::string_view kSample = " !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~\x7F\x01\xC3\xBC";

// One sample runs through every set and the whole output is compared, so a byte wrongly added to a
// set fails the test just as a missing one does.
TEST(PercentEncoding, EachSetEncodesExactlyItsBytes) {
  struct Case {
    EncodeSet set;
    const char* expected;
  };
  const Case cases[] = {
      {EncodeSet::kC0Control, " !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~%7F%01%C3%BC"},
      {EncodeSet::kFragment, "%20!%22#$%&'()*+,-./09:;%3C=%3E?@AZ[\\]^_%60az{|}~%7F%01%C3%BC"},
      {EncodeSet::kQuery, "%20!%22%23$%&'()*+,-./09:;%3C=%3E?@AZ[\\]^_`az{|}~%7F%01%C3%BC"},
      {EncodeSet::kSpecialQuery,
       "%20!%22%23$%&%27()*+,-./09:;%3C=%3E?@AZ[\\]^_`az{|}~%7F%01%C3%BC"},
      {EncodeSet::kPath,
       "%20!%22%23$%&'()*+,-./09:;%3C=%3E%3F@AZ[\\]%5E_%60az%7B|%7D~%7F%01%C3%BC"},
      {EncodeSet::kUserinfo,
       "%20!%22%23$%&'()*+,-.%2F09%3A%3B%3C%3D%3E%3F%40AZ%5B%5C%5D%5E_%60az%7B%7C%7D~%7F%01%C3%"
       "BC"},
      {EncodeSet::kComponent,
       "%20!%22%23%24%25%26'()*%2B%2C-.%2F09%3A%3B%3C%3D%3E%3F%40AZ%5B%5C%5D%5E_%60az%7B%7C%7D~%"
       "7F%01%C3%BC"},
      {EncodeSet::kFormUrlencoded,
       "+%21%22%23%24%25%26%27%28%29*%2B%2C-.%2F09%3A%3B%3C%3D%3E%3F%40AZ%5B%5C%5D%5E_%60az%7B%"
       "7C%7D%7E%7F%01%C3%BC"},
  };
  for (const Case& c : cases) {
    // The scoped enum does not convert to a number by itself; the cast makes a failure name the
    // set by position, such as 4 for kPath.
    EXPECT_EQ(percent_encode(kSample, c.set), c.expected) << static_cast<int>(c.set);
  }
}

// Covers escapes cut short by the end of the text or by a character that is not a hex digit. In
// "%25%s%1G" only "%25" is decoded, and the "%" it yields does not join the text after it.
TEST(PercentEncoding, DecodesOnlyCompleteEscapes) {
  // The expected side is a std::string because "%00" decodes to a NUL byte, at which a C string
  // would end.
  const std::pair<const char*, std::string> cases[] = {
      {"%25%s%1G", "%%s%1G"}, {"%e2%80%bd%2E", "\xE2\x80\xBD."}, {"a%", "a%"},    {"a%4", "a%4"},
      {"%41%42", "AB"},       {"%00", std::string("\0", 1)},     {"%FF", "\xFF"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(percent_decode(input), expected) << input;
  }
}

}  // namespace
}  // namespace tamrix::url
