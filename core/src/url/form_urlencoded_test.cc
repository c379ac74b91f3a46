// Tests of application/x-www-form-urlencoded serialising and parsing.
#include "url/form_urlencoded.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamrix::url {
namespace {

// Checks the serialiser against a table of pair lists and the parser against one dense query
// string. Whole results are compared, so the order of pairs and empty names or values count too.
TEST(FormUrlencoded, SerialisesPairsWithPlusForSpace) {
  struct Case {
    std::vector<NameValue> pairs;
    const char* expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"client", "desktop"}}, "client=desktop"},
      {{{"", ""}}, "="},
      {{{"a b", "c+d"}, {"\xC3\xA9", "~*-._!'()"}}, "a+b=c%2Bd&%C3%A9=%7E*-._%21%27%28%29"},
      {{{"k", "1&2=3%4#5/6?7"}}, "k=1%262%3D3%254%235%2F6%3F7"},
      {{{"bad", "\xFF"}}, "bad=%EF%BF%BD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serialize_form_urlencoded(c.pairs), c.expected) << c.expected;
  }
  EXPECT_EQ(form_urlencode("Tamrix Desktop/1.0"), "Tamrix+Desktop%2F1.0");
}

TEST(FormUrlencoded, ParsesLikeAFormSubmission) {
  const std::vector<NameValue> expected = {{"a", "b"},   {"c", ""},     {"", "d"},
                                           {"e", "f=g"}, {" A", "%zz"}, {"\xEF\xBF\xBD", "x y"}};
  // "&&" and the final "&" leave empty pieces that give no pair, while "=d" gives a pair with an
  // empty name. "+%41" becomes " A", and "%zz" stays as written because it is no valid escape.
  EXPECT_EQ(parse_form_urlencoded("a=b&&c&=d&e=f=g&+%41=%zz&%FF=x+y&"), expected);
  EXPECT_EQ(parse_form_urlencoded(""), std::vector<NameValue>{});
}

}  // namespace
}  // namespace tamrix::url
