// TokenAnswer: what one answer to a token request means for the sign-in wait.
#pragma once

#include <string>
#include <string_view>

namespace tamrix::account {

struct TokenAnswer {
  enum class Kind {
    kGranted,   // the access token is in `access_token`
    kPending,   // not approved yet: poll again
    kSlowDown,  // poll again, five seconds further apart from now on
    kDenied,    // anything else: the sign-in is over
  };
  Kind kind = Kind::kDenied;
  // The access token, for kGranted; may be empty. The holder wipes it when done.
  std::string access_token;
};

// Reads a token answer. `success` says whether the status was 2xx; `body` is the whole body, or
// null when it could not be read. A body that is not JSON counts as JSON null. A 2xx answer whose
// "access_token" is a string grants it; otherwise the "error" member decides. Every copy of an
// access token made while reading is wiped, except the one handed out; `body` itself is the
// caller's to wipe.
TokenAnswer read_token_answer(bool success, const std::string* body);

}  // namespace tamrix::account
