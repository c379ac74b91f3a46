// Tests of the URL parser: normalisation, opaque and file URLs, relative references, rejections.
#include "url/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tamrix::url {
namespace {

struct HrefCase {
  const char* input;
  const char* base;  // nullptr: no base
  const char* href;
};

std::string parse_to_href(std::string_view input, const char* base_text) {
  std::optional<Url> base;
  if (base_text != nullptr) {
    Result<Url, ParseFailure> parsed = parse(base_text);
    if (!parsed) return "base failed: " + std::string(describe(parsed.error()));
    base = std::move(*parsed);
  }
  Result<Url, ParseFailure> url = parse(input, base ? &*base : nullptr);
  if (!url) return "failed: " + std::string(describe(url.error()));
  return url->href();
}

TEST(UrlParser, NormalisesAbsoluteUrls) {
  const HrefCase cases[] = {
      {"HTTPS://EXAMPLE.COM", nullptr, "https://example.com/"},
      {"https://a:443", nullptr, "https://a/"},
      {"https://a:8443", nullptr, "https://a:8443/"},
      {"http://a:0080/", nullptr, "http://a/"},
      {"http://[::1]/", nullptr, "http://[::1]/"},
      {"http://[0:0:0:0:0:0:0:1]:8080", nullptr, "http://[::1]:8080/"},
      {"https://b\xC3\xBC"
       "cher.example",
       nullptr, "https://xn--bcher-kva.example/"},
      {"http://0x7f.1/", nullptr, "http://127.0.0.1/"},
      {"http://EXAMPLE.com./", nullptr, "http://example.com./"},
      {" \x01 https://ex\tam\nple.com/a\rb \x1F ", nullptr, "https://example.com/ab"},
      {"https:example.org", nullptr, "https://example.org/"},
      {"https://////example.com///", nullptr, "https://example.com///"},
      {"http:\\\\example.com\\a\\b", nullptr, "http://example.com/a/b"},
      {"https://example.com/././foo", nullptr, "https://example.com/foo"},
      {"https://example.com/a/%2e%2E/b/./c/..", nullptr, "https://example.com/b/"},
      {"https://example.com/a/.%2E", nullptr, "https://example.com/"},
      {"https://EXAMPLE.com/../x", nullptr, "https://example.com/x"},
      {"https://example.org/foo bar", nullptr, "https://example.org/foo%20bar"},
      {"https://example.org/\xE2\x80\xBD?\xE2\x80\xBD#\xE2\x80\xBD", nullptr,
       "https://example.org/%E2%80%BD?%E2%80%BD#%E2%80%BD"},
      {"https://example.com/[]?[]#[]", nullptr, "https://example.com/[]?[]#[]"},
      {"https://example/%?%#%", nullptr, "https://example/%?%#%"},
      {"https://h/p?a='b' \"c\"#d `e`", nullptr, "https://h/p?a=%27b%27%20%22c%22#d%20%60e%60"},
      {"https://user:pa:ss@host/", nullptr, "https://user:pa%3Ass@host/"},
      {"https://a@b@host/", nullptr, "https://a%40b@host/"},
      {"https://:@host/", nullptr, "https://host/"},
      {"https://\xC3\xBC:\xC3\x9F@host", nullptr, "https://%C3%BC:%C3%9F@host/"},
      {"https://h/\xFF", nullptr, "https://h/%EF%BF%BD"},
      {"https://h/?\xC3", nullptr, "https://h/?%EF%BF%BD"},
  };
  for (const HrefCase& c : cases) {
    EXPECT_EQ(parse_to_href(c.input, c.base), c.href) << c.input;
  }
}

TEST(UrlParser, KeepsNonSpecialUrlsOpaque) {
  const HrefCase cases[] = {
      {"mailto:User@Example.COM", nullptr, "mailto:User@Example.COM"},
      {"foo://h/?a='b'", nullptr, "foo://h/?a='b'"},
      {"foo://h/a\\b", nullptr, "foo://h/a\\b"},
      {"foo://EXAMPLE.com:8080/p", nullptr, "foo://EXAMPLE.com:8080/p"},
      {"foo://h:21/", nullptr, "foo://h:21/"},
      {"foo://", nullptr, "foo://"},
      {"foo:/.//not-a-host/", nullptr, "foo:/.//not-a-host/"},
      {"foo:/a/..//not-a-host/", nullptr, "foo:/.//not-a-host/"},
      {"data:text/plain,a b ?c", nullptr, "data:text/plain,a b%20?c"},
      {"javascript:alert(1) #x", nullptr, "javascript:alert(1)%20#x"},
      {"urn:isbn:\x01\x7F\xC3\xBC", nullptr, "urn:isbn:%01%7F%C3%BC"},
  };
  for (const HrefCase& c : cases) {
    EXPECT_EQ(parse_to_href(c.input, c.base), c.href) << c.input;
  }
}

TEST(UrlParser, HandlesFileUrlsAndDriveLetters) {
  const HrefCase cases[] = {
      {"file:///C|/demo", nullptr, "file:///C:/demo"},
      {"file://localhost/x", nullptr, "file:///x"},
      {"file://LOCALHOST/x", nullptr, "file:///x"},
      {"file://loc%61lhost/", nullptr, "file:///"},
      {"file://host/share", nullptr, "file://host/share"},
      {"file:c:\\foo\\bar", nullptr, "file:///c:/foo/bar"},
      {"file://C:/x", nullptr, "file:///C:/x"},
      {"file:///C:/a/../../..", nullptr, "file:///C:/"},
      {"file:/x/y", nullptr, "file:///x/y"},
      {"..", "file:///C:/demo", "file:///C:/"},
      {"/x", "file:///C:/a/b", "file:///C:/x"},
      {"d|/x", "file:///C:/a", "file:///d:/x"},
      {"d:/x", "file:///C:/a", "d:/x"},
      {"x", "file://host/a/b", "file://host/a/x"},
      {"?q", "file:///a?b#c", "file:///a?q"},
  };
  for (const HrefCase& c : cases) {
    EXPECT_EQ(parse_to_href(c.input, c.base), c.href) << c.input << " against " << c.base;
  }
}

TEST(UrlParser, ResolvesRelativeReferencesAgainstABase) {
  const HrefCase cases[] = {
      {"example", "https://example.com/demo", "https://example.com/example"},
      {"\\example\\..\\demo/.\\", "https://example.com/", "https://example.com/demo/"},
      {"hello:world", "https://example.com/", "hello:world"},
      {"https:example.org", "https://example.com/dir/", "https://example.com/dir/example.org"},
      {"http:example.org", "https://example.com/dir/", "http://example.org/"},
      {"?q", "https://h/a/b?x#y", "https://h/a/b?q"},
      {"#f", "https://h/a/b?x#y", "https://h/a/b?x#f"},
      {"", "https://h/a?b#c", "https://h/a?b"},
      {"//other/p", "https://u:p@h:99/a", "https://other/p"},
      {"/p", "https://u:p@h:99/a?q", "https://u:p@h:99/p"},
      {"../../../x", "https://h/a/b/c", "https://h/x"},
      {"./", "https://h/a/b", "https://h/a/"},
      {"b/c", "foo://h/a/", "foo://h/a/b/c"},
      {"#x", "mailto:a@b?c", "mailto:a@b?c#x"},
  };
  for (const HrefCase& c : cases) {
    EXPECT_EQ(parse_to_href(c.input, c.base), c.href) << c.input << " against " << c.base;
  }
}

TEST(UrlParser, RejectsWhatCannotBeRepaired) {
  struct Case {
    const char* input;
    const char* base;
    ParseFailure failure;
  };
  const Case cases[] = {
      {"", nullptr, ParseFailure::kMissingScheme},
      {"example", nullptr, ParseFailure::kMissingScheme},
      {"//example.com/", nullptr, ParseFailure::kMissingScheme},
      {"x", "mailto:a@b", ParseFailure::kMissingScheme},
      {"https://", nullptr, ParseFailure::kHostMissing},
      {"https://user:pass@", nullptr, ParseFailure::kHostMissing},
      {"https://:443", nullptr, ParseFailure::kHostMissing},
      {"https://#fragment", nullptr, ParseFailure::kHostMissing},
      {"foo://user@/x", nullptr, ParseFailure::kHostMissing},
      {"http://exa mple.com", nullptr, ParseFailure::kInvalidDomain},
      {"https://a<b/", nullptr, ParseFailure::kInvalidDomain},
      {"https://ex%ample.com/", nullptr, ParseFailure::kInvalidDomain},
      {"https://exa%23mple.org", nullptr, ParseFailure::kInvalidDomain},
      {"https://a\xFF.com/", nullptr, ParseFailure::kInvalidDomain},
      {"https://\xE2\x80\x8D.example/", nullptr, ParseFailure::kInvalidDomain},
      {"foo://exa[mple.org", nullptr, ParseFailure::kInvalidHostCodePoint},
      {"http://1.2.3.256/", nullptr, ParseFailure::kInvalidIpv4},
      {"http://1.2.3.4.5/", nullptr, ParseFailure::kInvalidIpv4},
      {"http://example.09/", nullptr, ParseFailure::kInvalidIpv4},
      {"http://[1:2:3]/", nullptr, ParseFailure::kInvalidIpv6},
      {"http://[::1/", nullptr, ParseFailure::kInvalidIpv6},
      {"http://[::1]x/", nullptr, ParseFailure::kInvalidIpv6},
      {"http://[www.example.com]/", nullptr, ParseFailure::kInvalidIpv6},
      {"https://example.com:demo", nullptr, ParseFailure::kInvalidPort},
      {"https://example.com:8080x/", nullptr, ParseFailure::kInvalidPort},
      {"https://example.org:65536", nullptr, ParseFailure::kPortOutOfRange},
      {"https://example.org:99999999999999999999", nullptr, ParseFailure::kPortOutOfRange},
      {"file://a%FF/", nullptr, ParseFailure::kInvalidDomain},
  };
  for (const Case& c : cases) {
    std::optional<Url> base;
    if (c.base != nullptr) base = std::move(*parse(c.base));
    const Result<Url, ParseFailure> url = parse(c.input, base ? &*base : nullptr);
    ASSERT_FALSE(url.has_value()) << c.input << " gave " << url->href();
    EXPECT_EQ(url.error(), c.failure) << c.input << ": " << describe(url.error());
  }
}

TEST(UrlParser, ParsesOnSeveralThreadsAtOnce) {
  // Non-ASCII hosts reach ICU; each thread must get the same, correct answer.
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kRounds; ++i) {
        Result<Url, ParseFailure> url = parse(
            "https://B\xC3\x9C"
            "CHER.example/x");
        if (!url || url->href() != "https://xn--bcher-kva.example/x") {
          failures[static_cast<std::size_t>(t)] = url ? url->href() : "failure";
          return;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace tamrix::url
