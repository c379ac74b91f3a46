// The session decisions on the account server's answers: the status result and whether a
// sign-out is confirmed. Plain functions over the answer, apart from the exchange that got it.
#pragma once

#include "account_rules/server_answer.h"
#include "json/value.h"

namespace tamrix::account {

// {"signedIn":false}: nothing stored, and the answer of every completed sign-out.
json::Value signed_out_result();

// The status result for the session request's answer:
//   no response at all            {"offline":true,"signedIn":true}
//   401                           {"expired":true,"signedIn":false}, the body unread
//   any other status              the body read as JSON (null when unreadable or not JSON);
//                                 unless its user.emailVerified is the boolean true,
//                                 {"expired":true,"signedIn":false}; otherwise
//                                 {"signedIn":true,"user":{"email":..,"id":..,"image":..,"name":..}}
//                                 with each user member copied as it is, null when missing.
json::Value status_result(const ServerAnswer& answer);

// True when the server revoked the token (a status from 200 to 299) or said it is no longer
// valid (401): only then may the stored token be removed.
bool sign_out_confirmed(const ServerAnswer& answer);

}  // namespace tamrix::account
