// The session decisions on the account server's answers: the status result and whether a
// sign-out is confirmed. Plain functions over the answer, apart from the exchange that got it.
#pragma once

#include <optional>
#include <string>

#include "json/value.h"

namespace tamrix::account {

// A response to the session request or the sign-out request, as these rules read it: its status,
// and its whole body, or null when the body could not be read (or was not asked for). The body
// belongs to the caller and must outlive the reading.
struct ServerReply {
  long status = 0;
  const std::string* body = nullptr;
};

// What the request came back with: a response, or nothing at all (no connection, TLS or the
// transfer failed, or the request was never sent).
using ServerAnswer = std::optional<ServerReply>;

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
