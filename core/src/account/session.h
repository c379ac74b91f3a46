// Session status and sign-out: Account::status and Account::logout (declared in
// account/account.h), and the decisions they make on the account server's answers.
#pragma once

#include <string_view>

#include "account/account.h"
#include "base/result.h"
#include "http/message.h"
#include "json/value.h"

namespace tamrix::account {

// What the session request or the sign-out request came back with: a response, or none at all.
using ServerAnswer = Result<http::Response, http::TransportError>;

// GET origin + "/api/auth/get-session" with `authorization: Bearer TOKEN`, the token exactly as
// stored. The token's bytes end up in the header value and nowhere else; the caller wipes it.
http::Request session_request(std::string_view origin, std::string_view token);

// POST origin + "/api/auth/sign-out" with `authorization: Bearer TOKEN`, `origin: ORIGIN`,
// `content-type: application/json` and the body "{}".
http::Request sign_out_request(std::string_view origin, std::string_view token);

// False when the token holds a control character (any byte below 0x20, tab included, or 0x7F):
// it cannot be carried in a header as it is, so it is never sent, and the exchange counts as
// one that got no response.
bool token_can_be_sent(std::string_view token);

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
