// Account set-up from the environment.
#include "account/account.h"

namespace tamrix::account {

// TODO(#3): read the account server URL, the data directory and build the HTTP client.
AccountOutcome Account::create(const asio::any_io_executor& /*executor*/) {
  return std::make_unique<Account>();
}

}  // namespace tamrix::account
