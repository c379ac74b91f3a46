// End-to-end sign-in against a real account server: the built tamrix-core, the built
// tamrix-vault over a private Secret Service, and better-auth on 127.0.0.1, where a signed-in
// user approves or denies the code through the server's HTTP API as the verification page does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "account_server.h"
#include "core_process.h"
#include "reply_lines.h"
#include "secret_service.h"
#include "temp_dir.h"

namespace tamrix::testing {
namespace {

const std::string kVault = TAMRIX_VAULT_PATH;

// The first group of `pattern` in `text`, or "" when it does not match.
std::string capture(const std::string& text, const std::string& pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "";
}

struct User {
  std::string email;
  std::string password;
  std::string name;
  std::string id;
};

class RealAccountServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::optional<std::string> why = AccountServer::missing()) {
      const char* ci = std::getenv("CI");
      if (ci != nullptr && std::string(ci) == "true") {
        FAIL() << "CI must run these tests, but " << *why;
      }
      GTEST_SKIP() << "no real account server: " << *why;
    }
  }

  // The server, the credential store and the data directory for one test.
  void start(const AccountServerOptions& options = {}) {
    keyring_ = std::make_unique<SecretService>();
    ASSERT_FALSE(keyring_->bus_address().empty());
    server_ = std::make_unique<AccountServer>(options);
    ASSERT_FALSE(server_->origin().empty());
  }

  std::map<std::string, std::string> env() const {
    return {{"TAMRIX_ACCOUNT_URL", server_->origin()},
            {"TAMRIX_CODE_HOME", home_.file("code")},
            {"TAMRIX_VAULT", kVault},
            {"DBUS_SESSION_BUS_ADDRESS", keyring_->bus_address()},
            {"HOME", home_.path().string()}};
  }

  User add_user(const std::string& email, const std::string& name, bool verified = true) {
    User user{email, "secret-" + email, name, ""};
    user.id = server_->add_user(user.email, user.password, user.name, verified);
    return user;
  }

  // The reply to loginStart, checked whole; returns the user code.
  std::string login_start(Core& core) {
    const Reply started = core.call("account.loginStart");
    const std::string code = capture(started.line, R"re("userCode":"([A-Z0-9]+)")re");
    EXPECT_EQ(started.line,
              result_line(started.id, R"({"expiresIn":1800.0,"url":")" + server_->origin() +
                                          "/device?user_code=" + code +
                                          R"(&client=desktop","userCode":")" + code + "\"}"));
    return code;
  }

  // The whole sign-in as the application and the user do it: the application starts it and
  // waits, the user approves or denies the code meanwhile. Returns loginWait's reply.
  Reply sign_in(Core& core, const User& user, const std::string& decision) {
    const std::string code = login_start(core);
    const int id = core.send("account.loginWait");
    EXPECT_EQ(server_->command(decision + " " + code + " " + user.email + " " + user.password),
              decision == "approve" ? "ok approved" : "ok denied");
    return {id, core.reply(id)};
  }

  static std::string signed_in(const User& user) {
    return R"({"signedIn":true,"user":{"email":")" + user.email + R"(","id":")" + user.id +
           R"(","image":null,"name":")" + user.name + "\"}}";
  }

  // What account.token answers, when it answers a token.
  static std::string stored_token(Core& core) {
    const Reply got = core.call("account.token");
    const std::string token = capture(got.line, R"re("token":"([^"]*)")re");
    EXPECT_EQ(got.line, result_line(got.id, R"({"token":")" + token + "\"}"));
    return token;
  }

  TempDir home_;
  std::unique_ptr<SecretService> keyring_;
  std::unique_ptr<AccountServer> server_;
};

// Whether the server can run is read from what scripts/account-server-deps left: the Node.js it
// installs in runtime/ and the copy of each lock file it makes once npm ci has succeeded. A
// half-finished or out-of-date install must give the reason, never a server that fails to start.
struct InstallCase {
  const char* what;
  bool runtime_installed;   // runtime/node_modules holds the copy of runtime/package-lock.json
  bool node_executable;     // runtime/node_modules/.bin/node can be run
  const char* server_copy;  // what node_modules/ holds of package-lock.json (nullptr: nothing)
  const char* reason;       // the start of the reason, or nullptr when the server can run
};

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(AccountServerInstall, MissingNamesWhatScriptsLeftUndone) {
  const char* const node = "the account server's Node.js is not installed in ";
  const char* const packages = "the account server's npm packages are not installed from ";
  const InstallCase cases[] = {
      {"complete", true, true, "server lock", nullptr},
      {"nothing installed", false, false, nullptr, node},
      {"runtime npm ci failed", false, true, "server lock", node},
      {"no build of Node.js for this machine", true, false, "server lock", node},
      {"server npm ci failed or never ran", true, true, nullptr, packages},
      {"server lock changed since npm ci", true, true, "older server lock", packages},
  };
  for (const InstallCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    write_file(dir.path() / "runtime/package-lock.json", "runtime lock");
    write_file(dir.path() / "package-lock.json", "server lock");
    if (c.runtime_installed) {
      write_file(dir.path() / "runtime/node_modules/.tamrix-installed-lock", "runtime lock");
    }
    const std::filesystem::path program = AccountServer::node_in(dir.path().string());
    write_file(program, "#!/bin/sh\n");
    std::filesystem::permissions(program, c.node_executable ? std::filesystem::perms::owner_all
                                                            : std::filesystem::perms::owner_read);
    if (c.server_copy != nullptr) {
      write_file(dir.path() / "node_modules/.tamrix-installed-lock", c.server_copy);
    }
    const std::optional<std::string> why = AccountServer::missing_in(dir.path().string());
    if (c.reason == nullptr) {
      EXPECT_EQ(why, std::nullopt);
    } else {
      ASSERT_TRUE(why.has_value());
      EXPECT_TRUE(why->starts_with(c.reason)) << *why;
      EXPECT_NE(why->find("(scripts/account-server-deps installs"), std::string::npos) << *why;
    }
  }
}

TEST_F(RealAccountServer, ApprovedSignInNamesTheUserAndLogoutRevokesTheToken) {
  ASSERT_NO_FATAL_FAILURE(start());
  const User ada = add_user("ada@example.com", "Ada Lovelace");
  Core core(env());
  core.expect_result("account.status", R"({"signedIn":false})");

  const Reply waited = sign_in(core, ada, "approve");
  EXPECT_EQ(waited.line, result_line(waited.id, signed_in(ada)));
  core.expect_result("account.status", signed_in(ada));
  const std::string token = stored_token(core);
  ASSERT_FALSE(token.empty());
  // The token that tamrix-core hands out is the server's session of that user.
  const std::string session = server_->command("session " + token);
  EXPECT_NE(session.find(R"("email":"ada@example.com")"), std::string::npos) << session;

  // The token lives in the credential store, not in the process: a new one sees the sign-in.
  Core later(env());
  later.expect_result("account.status", signed_in(ada));
  later.finish();

  core.expect_result("account.logout", R"({"signedIn":false})");
  EXPECT_EQ(server_->command("session " + token), "ok null");
  core.expect_result("account.token", R"({"token":null})");
  core.expect_result("account.status", R"({"signedIn":false})");
  core.finish();
}

TEST_F(RealAccountServer, DeniedSignInStoresNothing) {
  ASSERT_NO_FATAL_FAILURE(start());
  const User grace = add_user("grace@example.com", "Grace Hopper");
  Core core(env());
  const Reply waited = sign_in(core, grace, "deny");
  EXPECT_EQ(waited.line, account_error_line(waited.id, "Sign in denied or expired"));
  core.expect_result("account.token", R"({"token":null})");
  core.expect_result("account.status", R"({"signedIn":false})");
  // The denied code is spent: another wait needs another start.
  core.expect_error("account.loginWait", "No sign in in progress");
  core.finish();
}

// A code's lifetime runs on the server from the moment it was handed out, and in tamrix-core
// from the moment the wait began, counted in the whole seconds the server advertises. With 1 s,
// one poll interval, the server gives up first and answers expired_token at the first poll,
// which leaves a second after the wait began and so more than a second after the code was
// handed out; tamrix-core's own deadline is only looked at in the next cycle. With 1.9 s,
// advertised as 1, tamrix-core's own deadline comes first, right after the first poll.
struct ExpiryCase {
  const char* name;
  const char* lifetime;
  const char* advertised;
  const char* message;
};

void PrintTo(const ExpiryCase& c, std::ostream* os) { *os << c.name; }

class RealAccountServerExpiry : public RealAccountServer,
                                public ::testing::WithParamInterface<ExpiryCase> {};

TEST_P(RealAccountServerExpiry, UnapprovedCodeRunsOut) {
  const ExpiryCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start({.interval = "1s", .expires_in = c.lifetime}));
  Core core(env());
  const Reply started = core.call("account.loginStart");
  EXPECT_NE(started.line.find(std::string(R"("result":{"expiresIn":)") + c.advertised + ","),
            std::string::npos)
      << started.line;
  core.expect_error("account.loginWait", c.message);
  core.expect_result("account.token", R"({"token":null})");
  core.finish();
}

INSTANTIATE_TEST_SUITE_P(
    Lifetimes, RealAccountServerExpiry,
    ::testing::Values(ExpiryCase{"server_first", "1s", "1.0", "Sign in denied or expired"},
                      ExpiryCase{"wait_deadline_first", "1.9s", "1.0", "Sign in expired"}),
    [](const ::testing::TestParamInfo<ExpiryCase>& test) { return std::string(test.param.name); });

// The server answers a revoked token's session with 200 and null, never 401: the status says
// expired, and the token stays stored until logout, which the server still accepts.
TEST_F(RealAccountServer, RevokedTokenReadsAsExpiredUntilLogout) {
  ASSERT_NO_FATAL_FAILURE(start());
  const User alan = add_user("alan@example.com", "Alan Turing");
  Core core(env());
  const Reply waited = sign_in(core, alan, "approve");
  EXPECT_EQ(waited.line, result_line(waited.id, signed_in(alan)));
  const std::string token = stored_token(core);
  EXPECT_EQ(server_->command("sign-out " + token), R"(ok {"success":true})");
  EXPECT_EQ(server_->command("session " + token), "ok null");

  core.expect_result("account.status", R"({"expired":true,"signedIn":false})");
  EXPECT_EQ(stored_token(core), token);
  core.expect_result("account.logout", R"({"signedIn":false})");
  core.expect_result("account.token", R"({"token":null})");
  core.finish();
}

// The server hands a token to a user whose email address is not verified; tamrix-core stores
// it but does not count the session as signed in.
TEST_F(RealAccountServer, UnverifiedUserIsNotSignedIn) {
  ASSERT_NO_FATAL_FAILURE(start());
  const User newcomer = add_user("new@example.com", "New User", /*verified=*/false);
  Core core(env());
  const Reply waited = sign_in(core, newcomer, "approve");
  EXPECT_EQ(waited.line, result_line(waited.id, R"({"expired":true,"signedIn":false})"));
  const std::string token = stored_token(core);
  const std::string session = server_->command("session " + token);
  EXPECT_NE(session.find(R"("emailVerified":false)"), std::string::npos) << session;
  core.finish();
}

}  // namespace
}  // namespace tamrix::testing
