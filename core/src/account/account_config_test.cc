// The account set-up's resolution of the server origin and the data directory.
#include "account/account_config.h"

#include <gtest/gtest.h>

#include <string>

#include "account/build_config.h"

namespace tamrix::account {
namespace {

// Sets only the URL and HOME; `code_home` stays unset, so the data directory resolves from HOME.
AccountEnvironment with_url(std::string url) {
  AccountEnvironment env;
  env.account_url = std::move(url);
  env.home = "/home/u";
  return env;
}

// One column serves both outcomes: an accepted URL is compared by its origin, a refused one by its
// message.
struct OriginCase {
  const char* url;
  const char* expected;  // the origin, or the failure message
};

TEST(AccountConfig, ResolvesTheOriginOrRefusesTheUrl) {
  const OriginCase cases[] = {
      {"https://account.example", "https://account.example"},
      {"https://account.example/some/path?q=1#frag", "https://account.example"},
      {"https://user:pw@account.example/", "https://account.example"},
      {"https://account.example:443/", "https://account.example"},
      {"https://account.example:8443/x", "https://account.example:8443"},
      {"HTTPS://ACCOUNT.Example/", "https://account.example"},
      {"https://bücher.example/", "https://xn--bcher-kva.example"},
      {"http://localhost/", "http://localhost"},
      {"http://localhost:3000/api", "http://localhost:3000"},
      {"HTTP://LOCALHOST:80", "http://localhost"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://0x7f.1:9000/", "http://127.0.0.1:9000"},
      {"", "Invalid account URL"},
      {"not a url", "Invalid account URL"},
      {"https://", "Invalid account URL"},
      {"/relative/path", "Invalid account URL"},
      {"http://example.com/", "Account server requires HTTPS"},
      {"http://[::1]:8080/", "Account server requires HTTPS"},
      {"http://localhost.example/", "Account server requires HTTPS"},
      {"http://127.0.0.2/", "Account server requires HTTPS"},
      {"ftp://account.example/", "Account server requires HTTPS"},
      {"file:///etc/passwd", "Account server requires HTTPS"},
      {"wss://account.example/", "Account server requires HTTPS"},
  };
  for (const auto& c : cases) {
    // No row expects this default, so wrongly falling back to it would fail the comparison.
    auto config = account_config(with_url(c.url), "https://default.example");
    const std::string got = config.has_value() ? config->origin : config.error();
    EXPECT_EQ(got, c.expected) << "url: " << c.url;
  }
}

// The default takes the same path as a configured URL, so its "/ignored" is dropped from the
// origin.
TEST(AccountConfig, UnsetUrlUsesTheDefault) {
  AccountEnvironment env;
  auto config = account_config(env, "https://default.example/ignored");
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->origin, "https://default.example");
}

// The default comes from the build configuration, so the test checks the shape of the origin and
// not an exact value.
TEST(AccountConfig, BuildDefaultPassesTheChecks) {
  auto config = account_config(AccountEnvironment{}, kDefaultAccountUrl);
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_TRUE(config->origin.starts_with("https://")) << config->origin;
  EXPECT_EQ(config->origin.find('/', 8), std::string::npos) << config->origin;
}

// Here nullopt means an unset variable and "" one that is set but empty.
struct HomeCase {
  const char* name;
  std::optional<std::string> code_home;
  std::optional<std::string> home;
  const char* expected;
};

// The URL is left unset in each row, so the default passes the origin checks and only the
// directory varies. "rel/dir" is not absolute, so HOME decides and gives "/home/u/.tamrix/code".
TEST(AccountConfig, ResolvesTheDataDirectory) {
  const HomeCase cases[] = {
      {"absolute code home wins", "/data/tamrix", "/home/u", "/data/tamrix"},
      {"absolute code home used unchanged", "/does/not/exist/../x/", "/home/u",
       "/does/not/exist/../x/"},
      {"relative code home ignored", "rel/dir", "/home/u", "/home/u/.tamrix/code"},
      {"empty code home ignored", "", "/home/u", "/home/u/.tamrix/code"},
      {"unset code home", std::nullopt, "/home/u", "/home/u/.tamrix/code"},
      {"home with trailing separator", std::nullopt, "/home/u/", "/home/u/.tamrix/code"},
      {"home is the root", std::nullopt, "/", "/.tamrix/code"},
      {"home unset", std::nullopt, std::nullopt, ".tamrix/code"},
      {"home not absolute", std::nullopt, "relative", "relative/.tamrix/code"},
  };
  for (const auto& c : cases) {
    AccountEnvironment env;
    env.code_home = c.code_home;
    env.home = c.home;
    auto config = account_config(env, "https://default.example");
    // Stops the test at the first failure, since the next line dereferences `config`.
    ASSERT_TRUE(config.has_value()) << c.name;
    // Compares the stored text, because path equality goes by components and would let a doubled
    // separator pass.
    EXPECT_EQ(config->home.native(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tamrix::account
