// dispatch: method names to operations.
#include "main/dispatch.h"

#include <string_view>
#include <utility>

#include "main/core_methods.h"

namespace tamrix {
namespace {

constexpr std::string_view kAccountPrefix = "account.";
constexpr std::string_view kUnknownMethod = "Unknown method ";

// An outcome that is known at once, as an operation to await.
asio::awaitable<MethodOutcome> settled(MethodOutcome outcome) { co_return outcome; }

MethodOutcome unknown_method(const std::string& method) {
  std::string message(kUnknownMethod);
  message += method;
  return unexpected(RpcError{kMethodNotFound, std::move(message)});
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
    // The account methods are routed here, once the account service provides them:
    // "account.token", "account.status", "account.logout", "account.loginStart",
    // "account.loginWait" and "account.loginCancel". They ignore params.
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

}  // namespace tamrix
