// End-to-end tests of the account set-up: which environments tamrix-core accepts, and how a
// refused one answers every "account." request while the core methods keep working.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fakes/emulation.h"
#include "process.h"
#include "reply_lines.h"

namespace tamrix::testing {
namespace {

const std::string kCore = TAMRIX_CORE_PATH;

// Every "account." name, listed or not, and one core method.
const std::string kRequests = R"({"id":1,"method":"account.token"})"
                              "\n"
                              R"({"id":2,"method":"account.status"})"
                              "\n"
                              R"({"id":3,"method":"account.nosuch"})"
                              "\n"
                              R"({"id":4,"method":"account."})"
                              "\n"
                              R"({"id":5,"method":"core.echo","params":"still here"})"
                              "\n";

struct SetUpCase {
  const char* name;
  // TAMRIX_ACCOUNT_URL, or nothing to leave it unset.
  std::optional<std::string> account_url;
  // The set-up failure every "account." request answers with, or nothing when it succeeds.
  std::optional<std::string> failure;
};

void PrintTo(const SetUpCase& c, std::ostream* os) { *os << c.name; }

class AccountSetUp : public ::testing::TestWithParam<SetUpCase> {};

// `routed` is the error the method gives once it runs, with a vault helper that cannot start.
std::string account_reply(int id, const SetUpCase& c, const std::string& routed) {
  const std::string error =
      c.failure.has_value() ? R"({"code":-32000,"message":")" + *c.failure + R"("})" : routed;
  return error_line(std::to_string(id), error);
}

std::string unknown(const std::string& method) {
  return R"({"code":-32601,"message":"Unknown method )" + method + R"("})";
}

const std::string kNoVault = R"({"code":-32000,"message":"Secure credential storage unavailable"})";

TEST_P(AccountSetUp, AnswersAccountRequestsByTheOutcome) {
  const SetUpCase& c = GetParam();
  // Once set up, the methods reach the vault helper, whose failure to start is their answer.
  if (kEmulated && !c.failure.has_value()) GTEST_SKIP() << kNoStartFailure;
  ProcessOptions options;
  if (c.account_url.has_value()) options.env["TAMRIX_ACCOUNT_URL"] = *c.account_url;
  // A helper that cannot be started: the methods that reach the vault fail the same way here
  // whatever the machine's credential store holds.
  options.env["TAMRIX_VAULT"] = "/nonexistent/tamrix-vault";
  const RunResult result = run(kCore, kRequests, options);

  std::vector<std::string> replies = lines_of(result.out);
  std::sort(replies.begin(), replies.end());
  std::vector<std::string> expected = {
      account_reply(1, c, kNoVault),
      account_reply(2, c, kNoVault),
      account_reply(3, c, unknown("account.nosuch")),
      account_reply(4, c, unknown("account.")),
      R"({"id":5,"jsonrpc":"2.0","result":"still here"})",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(replies, expected);
  EXPECT_TRUE(result.status.is(0)) << result.status.describe();
  // Nothing is printed about the outcome.
  EXPECT_EQ(result.err, "");
}

// After a successful set-up an unknown name answers -32601, and the methods that reach the vault
// answer its failure.
const SetUpCase kCases[] = {
    {"Unset", std::nullopt, std::nullopt},
    {"NotUtf8", std::string("https://\xff\xfe.example"), std::nullopt},
    {"Empty", "", "Invalid account URL"},
    {"NotAUrl", "account server", "Invalid account URL"},
    {"NoHost", "https://", "Invalid account URL"},
    {"Https", "https://account.example/with/path?and=query#fragment", std::nullopt},
    {"HttpsWithPort", "https://account.example:8443", std::nullopt},
    {"UpperCase", "HTTPS://ACCOUNT.EXAMPLE", std::nullopt},
    {"HttpLocalhost", "http://localhost:8080/", std::nullopt},
    {"HttpLocalhostUpperCase", "HTTP://LOCALHOST", std::nullopt},
    {"HttpLoopback", "http://127.0.0.1:1/", std::nullopt},
    {"HttpOtherHost", "http://account.example/", "Account server requires HTTPS"},
    {"HttpIpv6Loopback", "http://[::1]:8080/", "Account server requires HTTPS"},
    {"Ftp", "ftp://account.example/", "Account server requires HTTPS"},
    {"File", "file:///tmp/account", "Account server requires HTTPS"},
};

std::string case_name(const ::testing::TestParamInfo<SetUpCase>& test) { return test.param.name; }

INSTANTIATE_TEST_SUITE_P(Environments, AccountSetUp, ::testing::ValuesIn(kCases), case_name);

}  // namespace
}  // namespace tamrix::testing
