// Tests of Url's components and of appending a query pair.
#include "url/url.h"

#include <gtest/gtest.h>

#include "url/parser.h"

namespace tamrix::url {
namespace {

// Parses URL strings and checks what the resulting Url reports, then appends query pairs and
// checks the new serialisation. The tests go through parse, since a Url cannot be built directly,
// so they depend on the parser's normalisation as well as on Url itself. Most checks are tables
// whose failure messages carry the input, which tells the rows apart.
TEST(Url, ExposesTheNormalisedComponents) {
  struct Case {
    const char* input;
    const char* scheme;
    std::optional<std::string_view> host;
    std::optional<std::uint16_t> port;
    const char* origin;
  };
  const Case cases[] = {
      {"HTTPS://EXAMPLE.COM:443/path?q#f", "https", "example.com", std::nullopt,
       "https://example.com"},
      {"https://a:8443/", "https", "a", 8443, "https://a:8443"},
      {"http://LOCALHOST:3000/x", "http", "localhost", 3000, "http://localhost:3000"},
      {"http://127.0.0.1", "http", "127.0.0.1", std::nullopt, "http://127.0.0.1"},
      {"http://0x7f.1/", "http", "127.0.0.1", std::nullopt, "http://127.0.0.1"},
      {"http://[::1]:8080/", "http", "[::1]", 8080, "http://[::1]:8080"},
      {"https://user:pw@b\xC3\xBC"
       "cher.example:8443/x?y#z",
       "https", "xn--bcher-kva.example", 8443, "https://xn--bcher-kva.example:8443"},
      {"ws://h:80/", "ws", "h", std::nullopt, "ws://h"},
      {"wss://h:80/", "wss", "h", 80, "wss://h:80"},
      {"ftp://h:21/", "ftp", "h", std::nullopt, "ftp://h"},
      {"file:///etc/hosts", "file", "", std::nullopt, "null"},
      {"mailto:a@b", "mailto", std::nullopt, std::nullopt, "null"},
      {"foo://h:1/", "foo", "h", 1, "null"},
      {"blob:https://whatwg.org/d0360e2f", "blob", std::nullopt, std::nullopt,
       "https://whatwg.org"},
      {"blob:http://h:88/x", "blob", std::nullopt, std::nullopt, "http://h:88"},
      {"blob:ftp://h/x", "blob", std::nullopt, std::nullopt, "null"},
      {"blob:d3958f5c-0777", "blob", std::nullopt, std::nullopt, "null"},
  };
  for (const Case& c : cases) {
    const Result<Url, ParseFailure> url = parse(c.input);
    // An assertion rather than an expectation, because the lines below dereference the result; a
    // failed parse ends the test and the remaining rows do not run.
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->scheme(), c.scheme) << c.input;
    // "0x7f.1" checks IPv4 normalisation: the hex part is 127 and the last part fills the other
    // three bytes, giving 127.0.0.1.
    EXPECT_EQ(url->host(), c.host) << c.input;
    // Port 80 is dropped for ws but kept for wss, whose default is 443.
    EXPECT_EQ(url->port(), c.port) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
  }
}

TEST(Url, SplitsIntoTheAttributesABrowserShows) {
  const Result<Url, ParseFailure> url = parse("https://u:p@h:8080/a/b?q=1#frag");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->protocol(), "https:");
  EXPECT_EQ(url->username(), "u");
  EXPECT_EQ(url->password(), "p");
  EXPECT_EQ(url->hostname(), "h");
  EXPECT_EQ(url->pathname(), "/a/b");
  EXPECT_EQ(url->search(), "?q=1");
  EXPECT_EQ(url->hash(), "#frag");
  EXPECT_FALSE(url->has_opaque_path());

  // An empty query or fragment is present but shows as "", like an absent one.
  const Result<Url, ParseFailure> empty = parse("foo:bar?#");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->has_opaque_path());
  EXPECT_EQ(empty->pathname(), "bar");
  // The plain "" also proves presence, since an absent query would compare unequal to it.
  EXPECT_EQ(empty->query(), "");
  EXPECT_EQ(empty->search(), "");
  EXPECT_EQ(empty->fragment(), "");
  EXPECT_EQ(empty->hash(), "");
  EXPECT_EQ(empty->href(), "foo:bar?#");
  const Result<Url, ParseFailure> bare = parse("foo:bar");
  ASSERT_TRUE(bare.has_value());
  // The counterpart of "foo:bar?#": without the marks both optionals hold nothing, not "".
  EXPECT_EQ(bare->query(), std::nullopt);
  EXPECT_EQ(bare->fragment(), std::nullopt);
}

TEST(AppendQueryPair, KeepsTheQueryAndFragmentAndAddsOneEncodedPair) {
  struct Case {
    const char* url;
    const char* name;
    const char* value;
    const char* href;
  };
  const Case cases[] = {
      {"https://h/device?user_code=ABCD-EFGH", "client", "desktop",
       "https://h/device?user_code=ABCD-EFGH&client=desktop"},
      {"https://h/device", "client", "desktop", "https://h/device?client=desktop"},
      {"https://h/device?", "client", "desktop", "https://h/device?client=desktop"},
      {"https://h/device?a=b#frag", "client", "desktop",
       "https://h/device?a=b&client=desktop#frag"},
      {"https://h/#frag", "client", "desktop", "https://h/?client=desktop#frag"},
      // The existing query is not re-encoded: "%20" stays, "d" keeps no "=".
      {"https://h/?a=b%20c&d", "x y", "\xC3\xBC&=+", "https://h/?a=b%20c&d&x+y=%C3%BC%26%3D%2B"},
      {"https://h/?a&", "k", "", "https://h/?a&&k="},
      {"mailto:a@b", "subject", "hi there", "mailto:a@b?subject=hi+there"},
  };
  for (const Case& c : cases) {
    // Not const, unlike the other parsed results, because the pair is appended in place.
    Result<Url, ParseFailure> url = parse(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    append_query_pair(*url, c.name, c.value);
    // For "?a&" the stored query is "a&", which is not empty, so another "&" is added and the
    // result is "a&&k=". The mailto row shows that an opaque path takes a query in the same way.
    EXPECT_EQ(url->href(), c.href) << c.url;
    // The result must read back as itself, or a consumer would see a different URL.
    const Result<Url, ParseFailure> again = parse(url->href());
    ASSERT_TRUE(again.has_value()) << c.url;
    EXPECT_EQ(again->href(), c.href) << c.url;
  }
}

}  // namespace
}  // namespace tamrix::url
