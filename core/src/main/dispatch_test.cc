// What the operation that dispatch returns keeps alive: the caller may drop its every share of
// State before awaiting it.
#include "main/dispatch.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "account/account.h"
#include "account/account_config.h"
#include "fakes/emulation.h"
#include "fakes/refusing_port.h"
#include "json/value.h"
#include "main/state.h"
#include "rpc/method_outcome.h"

namespace tamrix {
namespace {

// A State whose Account points at a port that refuses connections and at a vault helper that
// does not exist, so that every account operation ends quickly, on the test's thread, having
// read the Account (and, for the sign-in, the pending sign-in) after the caller let go.
class DispatchLifetime : public ::testing::Test {
 protected:
  std::shared_ptr<State> make_state() {
    account::AccountEnvironment env;
    env.account_url = refusing_.origin();
    env.code_home = "/data/tamrix";
    env.reader = [](std::string_view name) -> std::optional<std::string> {
      if (name == "TAMRIX_VAULT") return "/nonexistent/tamrix-vault";
      return std::nullopt;
    };
    return std::make_shared<State>(account::Account::create(io_.get_executor(), std::move(env)));
  }

  // Awaits `operation` on the test's thread; nullopt if it threw or never finished.
  std::optional<MethodOutcome> await(asio::awaitable<MethodOutcome> operation) {
    std::optional<MethodOutcome> outcome;
    bool ended = false;
    // A context that ran out of work stays stopped until restarted.
    io_.restart();
    asio::co_spawn(io_, keep(std::move(operation), outcome),
                   [&ended](const std::exception_ptr& /*error*/) { ended = true; });
    while (!ended && io_.run_one() > 0) {
    }
    return outcome;
  }

  // `outcome` belongs to await, which runs the context until this has ended.
  static asio::awaitable<void> keep(asio::awaitable<MethodOutcome> operation,
                                    std::optional<MethodOutcome>& outcome) {
    MethodOutcome awaited = co_await std::move(operation);
    outcome = std::move(awaited);
  }

  fakes::RefusingPort refusing_;
  asio::io_context io_;
};

TEST_F(DispatchLifetime, AccountOperationsKeepStateAliveUntilTheyEnd) {
  ASSERT_NE(refusing_.port(), 0);
  const struct {
    const char* method;
    // Whether the returned operation holds a share of State.
    bool holds_state;
    // The failure message the operation ends with.
    const char* message;
    // Whether that message comes from the vault helper failing to start.
    bool starts_vault = false;
  } cases[] = {
      {"account.token", true, "Secure credential storage unavailable", true},
      {"account.status", true, "Secure credential storage unavailable", true},
      {"account.logout", true, "Secure credential storage unavailable", true},
      {"account.loginStart", true, "Could not reach Tamrix. Check your connection and try again."},
      {"account.loginWait", true, "No sign in in progress"},
      // Known at once: nothing of State is held.
      {"account.unknown", false, "Unknown method account.unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    if (tamrix::testing::kEmulated && c.starts_vault) continue;
    std::shared_ptr<State> state = make_state();
    ASSERT_TRUE(state->account_outcome.has_value()) << state->account_outcome.error();
    const std::weak_ptr<State> watched = state;
    asio::awaitable<MethodOutcome> operation = dispatch(state, c.method, json::Value());
    state.reset();
    // Awaiting an operation whose State is gone would read freed memory: it is not awaited then.
    if (watched.expired() == c.holds_state) {
      ADD_FAILURE() << (c.holds_state ? "State was freed" : "State was kept");
      continue;
    }
    const std::optional<MethodOutcome> outcome = await(std::move(operation));
    ASSERT_TRUE(outcome.has_value()) << "the operation threw or never finished";
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error().message, c.message);
    // The operation's frame is gone once it has ended, and the State with it.
    EXPECT_TRUE(watched.expired());
  }
  if (tamrix::testing::kEmulated) {
    GTEST_SKIP() << "token, status and logout not run: " << tamrix::testing::kNoStartFailure;
  }
}

TEST_F(DispatchLifetime, CoreSleepHoldsNoShareOfState) {
  std::shared_ptr<State> state = make_state();
  const std::weak_ptr<State> watched = state;
  json::Object params;
  params.insert_or_assign("ms", json::Value(1));
  asio::awaitable<MethodOutcome> operation =
      dispatch(state, "core.sleep", json::Value(std::move(params)));
  state.reset();
  EXPECT_TRUE(watched.expired());
  const std::optional<MethodOutcome> outcome = await(std::move(operation));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->has_value());
}

}  // namespace
}  // namespace tamrix
