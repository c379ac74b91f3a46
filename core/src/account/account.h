// Account: the account server origin, the data directory and the one HTTP client of the process.
#pragma once

#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>

#include "base/result.h"

namespace tamrix::account {

class Account;

// The outcome of the account set-up: the Account, or the message of the failure that stopped it.
using AccountOutcome = Result<std::unique_ptr<Account>, std::string>;

class Account {
 public:
  // Builds the Account from the environment, once at start. `executor` drives its HTTP client.
  static AccountOutcome create(const asio::any_io_executor& executor);
};

}  // namespace tamrix::account
