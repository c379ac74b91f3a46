// SignInEffects: what the sign-in wait asks of the world outside it: a draw, token requests, the
// token store and the status.
#pragma once

#include <asio/awaitable.hpp>
#include <string>

#include "account_rules/login_wait_rules.h"
#include "account_rules/token_answer.h"
#include "base/result.h"
#include "rpc/method_outcome.h"

namespace tamrix::account {

// The product's form (device_login.cc) sends through the Account's HTTP client and stores
// through its vault; a test hands in scripted ones. The wait awaits each call at once, one at a
// time, so a reference argument stays valid for as long as the call runs.
class SignInEffects {
 public:
  virtual ~SignInEffects() = default;

  // Which condition a poll cycle looks at first when its interval has run out and the cancel
  // channel has fired as well; drawn anew for each cycle.
  virtual WakeOrder draw_wake_order() = 0;

  // Sends one token request for `device_code` and reads its answer into `answer`; false, with
  // `answer` untouched, when no response arrived. The answer is filled in place rather than
  // returned, so that a granted token is not copied on its way out of the coroutine; every other
  // copy of it is wiped.
  virtual asio::awaitable<bool> request_token(const std::string& device_code,
                                              TokenAnswer& answer) = 0;

  // Stores `token`; fails with the store's message. The token is wiped whatever happens.
  virtual asio::awaitable<Result<void, std::string>> save_token(std::string token) = 0;

  // The session status, as account.status answers it.
  virtual asio::awaitable<MethodOutcome> status() = 0;
};

}  // namespace tamrix::account
