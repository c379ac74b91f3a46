// dispatch: method names to operations.
#include "main/dispatch.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "account/account.h"
#include "account/pending_login.h"
#include "base/slot.h"
#include "main/core_methods.h"

namespace tamrix {
namespace {

constexpr std::string_view kAccountPrefix = "account.";
constexpr std::string_view kUnknownMethod = "Unknown method ";
constexpr std::string_view kNoSignIn = "No sign in in progress";

// An outcome that is known at once, as an operation to await.
asio::awaitable<MethodOutcome> settled(MethodOutcome outcome) { co_return outcome; }

MethodOutcome unknown_method(const std::string& method) {
  std::string message(kUnknownMethod);
  message += method;
  return unexpected(RpcError{kMethodNotFound, std::move(message)});
}

// The account operations run in frames of their own that hold a share of State, where the
// Account and the pending sign-in live: the Account's coroutines refer to it, and nothing else
// has to keep it alive while they wait.

// An operation of the Account that takes nothing else: account.token, account.status and
// account.logout.
template <asio::awaitable<MethodOutcome> (account::Account::*operation)() const>
asio::awaitable<MethodOutcome> on_account(std::shared_ptr<State> state) {
  const account::Account& account = **state->account_outcome;
  MethodOutcome outcome = co_await (account.*operation)();
  co_return outcome;
}

// account.loginStart: a started sign-in replaces the pending one; a failed start leaves it.
asio::awaitable<MethodOutcome> login_start(std::shared_ptr<State> state) {
  const account::Account& account = **state->account_outcome;
  auto started = co_await account.login_start();
  if (!started.has_value()) co_return unexpected(std::move(started).error());
  static_cast<void>(state->pending_login.exchange(std::move(started->pending)));
  co_return std::move(started->reply);
}

// account.loginWait: takes the pending sign-in out, so a second wait finds none.
asio::awaitable<MethodOutcome> login_wait(std::shared_ptr<State> state) {
  std::optional<account::PendingLogin> taken = state->pending_login.take();
  if (!taken.has_value()) co_return unexpected(account::fail(kNoSignIn));
  account::Account& account = **state->account_outcome;
  auto outcome = co_await account.login_wait(std::move(*taken));
  co_return outcome;
}

}  // namespace

asio::awaitable<MethodOutcome> dispatch(const std::shared_ptr<State>& state,
                                        const std::string& method, json::Value params) {
  if (method.starts_with(kAccountPrefix)) {
    // A failed set-up answers for every name under the prefix, known or not, before the rest of
    // the name is looked at.
    if (!state->account_outcome.has_value()) {
      return settled(unexpected(RpcError{kAccountError, state->account_outcome.error()}));
    }
    // The account methods ignore params.
    if (method == "account.token") return on_account<&account::Account::token>(state);
    if (method == "account.status") return on_account<&account::Account::status>(state);
    if (method == "account.logout") return on_account<&account::Account::logout>(state);
    if (method == "account.loginStart") return login_start(state);
    if (method == "account.loginWait") return login_wait(state);
    if (method == "account.loginCancel") return settled((*state->account_outcome)->login_cancel());
    return settled(unknown_method(method));
  }
  if (method == "core.hello") {
    return settled(core_hello());
  }
  if (method == "core.echo") {
    return settled(core_echo(std::move(params)));
  }
  if (method == "core.sleep") {
    return core_sleep(sleep_millis(params));
  }
  return settled(unknown_method(method));
}

bool echoes_params(std::string_view method) { return method == "core.echo"; }

bool replies_with_secret(std::string_view method) { return method == "account.token"; }

}  // namespace tamrix
