// Device sign-in with the device authorization grant.
#include "account/device_login.h"

#include <string>

namespace tamrix::account {

// TODO(#8): replaced by the device sign-in.
asio::awaitable<Result<LoginStarted, RpcError>> Account::login_start() const {
  co_return unexpected(RpcError{kMethodNotFound, "Unknown method account.loginStart"});
}

asio::awaitable<MethodOutcome> Account::login_wait(PendingLogin /*pending*/) {
  co_return unexpected(RpcError{kMethodNotFound, "Unknown method account.loginWait"});
}

MethodOutcome Account::login_cancel() {
  return unexpected(RpcError{kMethodNotFound, "Unknown method account.loginCancel"});
}

}  // namespace tamrix::account
