// server_answer_of: an HTTP exchange's result as the account rules read it.
#pragma once

#include <optional>
#include <string>

#include "account_rules/server_answer.h"
#include "base/result.h"
#include "http/message.h"

namespace tamrix::account {

// The status and body of `exchanged`, or nothing when no response arrived. The answer points
// into `exchanged`, which must outlive it.
inline ServerAnswer server_answer_of(
    const Result<http::Response, http::TransportError>& exchanged) {
  if (!exchanged.has_value()) return std::nullopt;
  const std::string* body = exchanged->body.has_value() ? &exchanged->body.value() : nullptr;
  return ServerReply{exchanged->status, body};
}

}  // namespace tamrix::account
