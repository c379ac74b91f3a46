// Session status and sign-out: Account::status and Account::logout (declared in
// account/account.h) and the requests they send; their decisions on the account server's
// answers are in account_rules/session_answer.h.
#pragma once

#include <string_view>

#include "account/account.h"
#include "account_rules/session_answer.h"
#include "base/result.h"
#include "http/message.h"
#include "json/value.h"

namespace tamrix::account {

// GET origin + "/api/auth/get-session" with `authorization: Bearer TOKEN`, the token exactly as
// stored. The token's bytes end up in the header value and nowhere else; the caller wipes it.
// The body of a 401 is not read.
http::Request session_request(std::string_view origin, std::string_view token);

// POST origin + "/api/auth/sign-out" with `authorization: Bearer TOKEN`, `origin: ORIGIN`,
// `content-type: application/json` and the body "{}". No answer's body is read.
http::Request sign_out_request(std::string_view origin, std::string_view token);

// False when the token holds a control character (any byte below 0x20, tab included, or 0x7F):
// it cannot be carried in a header as it is, so it is never sent, and the exchange counts as
// one that got no response.
bool token_can_be_sent(std::string_view token);

}  // namespace tamrix::account
