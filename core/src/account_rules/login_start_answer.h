// The sign-in start's decision on the account server's answer to the device code request.
#pragma once

#include <string>
#include <string_view>

#include "account_rules/login_durations.h"
#include "account_rules/server_answer.h"
#include "base/result.h"
#include "json/value.h"

namespace tamrix::account {

// A start the answer allows: the reply for the application and what the wait will need.
struct StartedLogin {
  // {"expiresIn":SECONDS,"url":URL,"userCode":CODE}; expiresIn is written as a floating-point
  // number (900 is 900.0).
  json::Value reply;
  std::string device_code;
  // At least zero; the lifetime of the codes, counted from the start of the wait.
  LoginClock::duration lifetime{};
  // At least one second.
  LoginClock::duration interval{};
};

// Reads the answer to the device code request for the account server at `origin` (ASCII, no
// trailing slash). Fails with the sentence to show:
//   no response at all                          "Could not reach Tamrix. Check your connection
//                                               and try again."
//   a status outside 200 to 299, whatever body  "Could not start sign in"
//   a body unread, not a device code answer,    "Invalid sign-in response"
//   a verification URL that does not parse or
//   has another origin, expires_in not above 0
//   or interval below 0
// Otherwise the reply names the verification URL with "client=desktop" added to its query.
Result<StartedLogin, std::string_view> read_login_start_answer(const ServerAnswer& answer,
                                                               std::string_view origin);

}  // namespace tamrix::account
