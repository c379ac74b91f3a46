// Tests of ProxySettings: reading the proxy variables and choosing a URL's proxy.
#include "http/proxy_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "fakes/emulation.h"

namespace tamrix::http {
namespace {

using Variables = std::map<std::string, std::string, std::less<>>;

// Puts a map in place of the environment. A missing name gives nullopt and a name mapped to ""
// gives an empty value, the difference on which the lower-case rule rests.
ProxySettings read(const Variables& variables) {
  return ProxySettings::from_variables([&](std::string_view name) -> std::optional<std::string> {
    // The map's transparent comparator (std::less<>) lets find take the string_view directly,
    // without building a string.
    if (auto found = variables.find(name); found != variables.end()) return found->second;
    return std::nullopt;
  });
}

TEST(ProxySettings, ReadsEachVariableInEitherCaseLowerCaseFirst) {
  const struct {
    const char* name;
    Variables variables;
    ProxySettings expected;
  } cases[] = {
      {"nothing set", {}, {}},
      {"upper case alone",
       {{"HTTP_PROXY", "http://up:1"},
        {"HTTPS_PROXY", "http://up:2"},
        {"ALL_PROXY", "socks5://up:3"},
        {"NO_PROXY", "a.test"}},
       {"http://up:1", "http://up:2", "socks5://up:3", "a.test"}},
      {"lower case alone",
       {{"http_proxy", "http://low:1"},
        {"https_proxy", "http://low:2"},
        {"all_proxy", "http://low:3"},
        {"no_proxy", "b.test"}},
       {"http://low:1", "http://low:2", "http://low:3", "b.test"}},
      {"lower case wins",
       {{"HTTP_PROXY", "http://up:1"},
        {"http_proxy", "http://low:1"},
        {"NO_PROXY", "a.test"},
        {"no_proxy", "b.test"}},
       {"http://low:1", "", "", "b.test"}},
      {"empty lower case still wins", {{"HTTPS_PROXY", "http://up:2"}, {"https_proxy", ""}}, {}},
      {"other variables ignored",
       {{"Http_Proxy", "http://mixed:1"}, {"FTP_PROXY", "http://f:1"}},
       {}},
  };
  for (const auto& c : cases) {
    // The four fields are compared one by one, with the case's name in the message, so that a
    // failure shows both the row and the variable.
    const auto settings = read(c.variables);
    EXPECT_EQ(settings.http_proxy, c.expected.http_proxy) << c.name;
    EXPECT_EQ(settings.https_proxy, c.expected.https_proxy) << c.name;
    EXPECT_EQ(settings.all_proxy, c.expected.all_proxy) << c.name;
    EXPECT_EQ(settings.no_proxy, c.expected.no_proxy) << c.name;
  }
}

TEST(ProxySettings, ChoosesTheSchemesProxyThenTheCommonOne) {
  const ProxySettings only_all{"", "", "http://all:3", ""};
  const ProxySettings both{"http://plain:1", "http://secure:2", "http://all:3", ""};
  const ProxySettings none{};
  EXPECT_EQ(both.proxy_for("http"), "http://plain:1");
  EXPECT_EQ(both.proxy_for("https"), "http://secure:2");
  EXPECT_EQ(only_all.proxy_for("http"), "http://all:3");
  EXPECT_EQ(only_all.proxy_for("https"), "http://all:3");
  EXPECT_EQ(none.proxy_for("https"), "");
}

// setenv is not thread-safe, so the environment is changed only in a child process.
TEST(ProxySettingsDeathTest, ReadsTheProcessEnvironment) {
  // The threadsafe style runs this program again from its start, which an emulated program
  // cannot do by itself; a child forked alone has no other thread either.
  GTEST_FLAG_SET(death_test_style, tamrix::testing::kEmulated ? "fast" : "threadsafe");
  // The block runs in the child, and the parent checks its exit code and matches its stderr
  // against the pattern, where the brackets are escaped to be literal. HTTP_PROXY is found by the
  // upper-case fallback, https_proxy wins over HTTPS_PROXY, and the empty third pair shows that
  // all_proxy stayed unset.
  EXPECT_EXIT(
      {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                                 "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"}) {
          // The child inherits the environment of the test run; a proxy variable left over from
          // it, such as ALL_PROXY, would change the printed result.
          unsetenv(name);
        }
        setenv("HTTP_PROXY", "http://upper:1", 1);
        setenv("HTTPS_PROXY", "http://upper:2", 1);
        setenv("https_proxy", "http://lower:2", 1);
        setenv("no_proxy", "localhost", 1);
        const auto settings = ProxySettings::from_environment();
        std::fprintf(stderr, "[%s][%s][%s][%s]", settings.http_proxy.c_str(),
                     settings.https_proxy.c_str(), settings.all_proxy.c_str(),
                     settings.no_proxy.c_str());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "\\[http://upper:1\\]\\[http://lower:2\\]\\[\\]\\[localhost\\]");
}

}  // namespace
}  // namespace tamrix::http
