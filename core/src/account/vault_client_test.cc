// Account::vault and Account::save_token against tamrix-fake-vault: what goes to the helper on
// standard input, the outcome of each verb, a helper that will not read, and the program chosen
// anew at every run.
#include "account/vault_client.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fakes/emulation.h"
#include "fakes/fake_vault.h"
#include "fakes/full_descriptor_table.h"
#include "fakes/run_to_end.h"
#include "sys_async/descriptor_holders.h"

namespace tamrix::account {
namespace {

using fakes::FakeVault;
using fakes::VaultScript;

// An Account whose vault is the fake, driven on the test's own thread. The helper is chosen at
// each run from what the Account's environment reader says then, as in the service; here that
// reader names the fake's link, which finds the fake's store without any variable, so the
// test's own environment is never changed.
class VaultClient : public ::testing::Test {
 protected:
  VaultClient() {
    AccountEnvironment env;
    env.account_url = "http://127.0.0.1:9";
    env.code_home = "/data/tamrix";
    env.reader = [program = program_](std::string_view name) -> std::optional<std::string> {
      if (name != "TAMRIX_VAULT") return std::nullopt;
      return *program;
    };
    AccountOutcome created = Account::create(io_.get_executor(), env);
    if (!created) ADD_FAILURE() << created.error();
    account_ = std::move(*created);
  }

  template <typename T>
  T run(asio::awaitable<T> task) {
    return fakes::run_to_end(io_, std::move(task));
  }

  std::string failure_of(const VaultOutcome& outcome) {
    const auto* failure = std::get_if<VaultFailure>(&outcome);
    return failure != nullptr ? failure->message : "(no failure)";
  }

  FakeVault vault_;
  // What the reader answers for TAMRIX_VAULT. The context runs on the test's thread only, so the
  // reader and the test never touch it at the same time.
  std::shared_ptr<std::string> program_ = std::make_shared<std::string>(vault_.helper());
  asio::io_context io_;
  std::unique_ptr<Account> account_;
};

TEST_F(VaultClient, SetWritesTheSecretAsItIsAndClosesTheInput) {
  const std::vector<std::string> secrets = {"abc", "", "ends with a line break\n",
                                            std::string("\0\xFF\r\n", 4),
                                            // More than a pipe holds: written as the helper reads.
                                            std::string(300000, 's')};
  for (const std::string& secret : secrets) {
    SCOPED_TRACE(secret.substr(0, 30));
    const Result<void, std::string> saved = run(account_->save_token(secret));
    EXPECT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(vault_.stored(), secret);
    ASSERT_FALSE(vault_.calls().empty());
    EXPECT_EQ(vault_.calls().back().input, secret);
    EXPECT_EQ(vault_.calls().back().args,
              (std::vector<std::string>{"set", "Tamrix Code", "http://127.0.0.1:9|/data/tamrix"}));
  }
}

TEST_F(VaultClient, SaveTokenSucceedsWithStatusZeroOrFourOnly) {
  const struct {
    const char* name;
    VaultScript script;
    // Null when the token is saved.
    const char* failure;
  } cases[] = {
      {"stored", {}, nullptr},
      {"status 0 with output", {.exit_status = 0, .output = "ignored"}, nullptr},
      {"status 4", {.exit_status = 4}, nullptr},
      {"status 1",
       {.exit_status = 1},
       "Secure credential storage unavailable. Unlock Keychain or enable Secret Service."},
      {"killed",
       {.signal = SIGKILL},
       "Secure credential storage unavailable. Unlock Keychain or enable Secret Service."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vault_.script("set", c.script);
    const Result<void, std::string> saved = run(account_->save_token("abc"));
    if (c.failure != nullptr) {
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(saved.error(), c.failure);
    } else {
      EXPECT_TRUE(saved.has_value()) << saved.error();
    }
  }
}

TEST_F(VaultClient, DeleteAnswersDoneThenNothingStored) {
  vault_.store("abc");
  const VaultOutcome first = run(account_->vault("delete", std::nullopt));
  ASSERT_TRUE(std::holds_alternative<VaultText>(first)) << failure_of(first);
  EXPECT_EQ(std::get<VaultText>(first).text, "");
  EXPECT_TRUE(std::holds_alternative<VaultNothing>(run(account_->vault("delete", std::nullopt))));
  EXPECT_EQ(vault_.stored(), std::nullopt);
}

// The program is asked for anew at every run: a changed answer applies to the next run, and
// only to it.
TEST_F(VaultClient, AsksForTheProgramAtEveryRun) {
  FakeVault other;
  vault_.store("first");
  other.store("second");
  const VaultOutcome first = run(account_->vault("get", std::nullopt));
  *program_ = other.helper();
  const VaultOutcome second = run(account_->vault("get", std::nullopt));
  *program_ = "/nonexistent/tamrix-vault";
  const VaultOutcome third = run(account_->vault("get", std::nullopt));

  ASSERT_TRUE(std::holds_alternative<VaultText>(first)) << failure_of(first);
  EXPECT_EQ(std::get<VaultText>(first).text, "first");
  ASSERT_TRUE(std::holds_alternative<VaultText>(second)) << failure_of(second);
  EXPECT_EQ(std::get<VaultText>(second).text, "second");
  if (!tamrix::testing::kEmulated) {
    EXPECT_EQ(failure_of(third), "Secure credential storage unavailable");
  }
  EXPECT_EQ(vault_.calls().size(), 1u);
  EXPECT_EQ(other.calls().size(), 1u);
  if (tamrix::testing::kEmulated) {
    GTEST_SKIP() << "the run of a missing program not checked: "
                 << tamrix::testing::kNoStartFailure;
  }
}

// The write fails once the helper closes its input unread; that failure is the outcome, and the
// helper has been reaped all the same.
TEST_F(VaultClient, HelperThatDoesNotReadGivesTheWriteFailure) {
  vault_.script("set", {.exit_status = 0, .skip_stdin = true});
  const VaultOutcome outcome = run(account_->vault("set", std::string(1 << 20, 's')));
  EXPECT_EQ(failure_of(outcome), "Broken pipe (os error 32)");
  ASSERT_EQ(vault_.calls().size(), 1u);
  const pid_t helper = vault_.calls()[0].pid;
  EXPECT_EQ(::waitpid(helper, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// A helper that cannot be started for want of descriptors waits while another operation of the
// process holds some, and is started once that one ends; with none in flight the run fails as
// any start that fails does.
TEST_F(VaultClient, WaitsForDescriptorsWhileAnotherHolderRuns) {
  vault_.store("tok");
  sys::DescriptorHolders::Hold other = account_->client->descriptors()->hold();
  std::optional<VaultOutcome> outcome;
  if (const char* why = fakes::FullDescriptorTable::unusable()) GTEST_SKIP() << why;
  std::optional<fakes::FullDescriptorTable> table(std::in_place);
  asio::co_spawn(io_, account_->vault("get", std::nullopt),
                 [&outcome](const std::exception_ptr& error, VaultOutcome value) {
                   EXPECT_FALSE(error);
                   outcome = std::move(value);
                 });
  io_.poll();
  EXPECT_FALSE(outcome.has_value());
  EXPECT_TRUE(vault_.calls().empty());

  table.reset();
  other.release();
  while (!outcome && io_.run_one() > 0) {
  }
  ASSERT_TRUE(outcome.has_value());
  const auto* text = std::get_if<VaultText>(&*outcome);
  ASSERT_NE(text, nullptr) << failure_of(*outcome);
  EXPECT_EQ(text->text, "tok");
  EXPECT_EQ(vault_.calls().size(), 1u);
}

TEST_F(VaultClient, WithNoneOfOursInFlightAFullDescriptorTableFailsAtOnce) {
  vault_.store("tok");
  VaultOutcome outcome;
  {
    if (const char* why = fakes::FullDescriptorTable::unusable()) GTEST_SKIP() << why;
    fakes::FullDescriptorTable table;
    outcome = run(account_->vault("get", std::nullopt));
  }
  EXPECT_EQ(failure_of(outcome), "Secure credential storage unavailable");
  EXPECT_TRUE(vault_.calls().empty());
}

}  // namespace
}  // namespace tamrix::account
