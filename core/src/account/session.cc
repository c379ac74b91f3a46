// Session status and sign-out against the account server.
#include "account/session.h"

#include <string>

namespace tamrix::account {

// TODO(#8): replaced by the session operations.
asio::awaitable<MethodOutcome> Account::status() const {
  co_return unexpected(RpcError{kMethodNotFound, "Unknown method account.status"});
}

asio::awaitable<MethodOutcome> Account::logout() const {
  co_return unexpected(RpcError{kMethodNotFound, "Unknown method account.logout"});
}

}  // namespace tamrix::account
