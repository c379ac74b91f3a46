// dispatch: method names to operations.
#include "main/dispatch.h"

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

using PendingSlot = Slot<std::optional<account::PendingLogin>>;

// An outcome that is known at once, as an operation to await.
asio::awaitable<MethodOutcome> settled(MethodOutcome outcome) { co_return outcome; }

MethodOutcome unknown_method(const std::string& method) {
  std::string message(kUnknownMethod);
  message += method;
  return unexpected(RpcError{kMethodNotFound, std::move(message)});
}

// account.loginStart: a started sign-in replaces the pending one; a failed start leaves it.
asio::awaitable<MethodOutcome> login_start(const account::Account& account, PendingSlot& pending) {
  auto started = co_await account.login_start();
  if (!started.has_value()) co_return unexpected(std::move(started).error());
  static_cast<void>(pending.exchange(std::move(started->pending)));
  co_return std::move(started->reply);
}

// account.loginWait: takes the pending sign-in out, so a second wait finds none.
asio::awaitable<MethodOutcome> login_wait(account::Account& account, PendingSlot& pending) {
  std::optional<account::PendingLogin> taken = pending.take();
  if (!taken.has_value()) co_return unexpected(account::fail(kNoSignIn));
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
    // The account methods ignore params. The Account and the pending sign-in live in `state`,
    // which the caller keeps alive until the operation ends.
    account::Account& account = **state->account_outcome;
    if (method == "account.token") return account.token();
    if (method == "account.status") return account.status();
    if (method == "account.logout") return account.logout();
    if (method == "account.loginStart") return login_start(account, state->pending_login);
    if (method == "account.loginWait") return login_wait(account, state->pending_login);
    if (method == "account.loginCancel") return settled(account.login_cancel());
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
