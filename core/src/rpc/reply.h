// The reply line written for every request.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"
#include "rpc/method_outcome.h"

namespace tamrix {

// The compact JSON reply line, without terminator, for a request with `id` (null when the
// request had none or failed to decode): {"id":…,"jsonrpc":"2.0","result":…} on success,
// {"error":{"code":…,"message":…},"id":…,"jsonrpc":"2.0"} on failure.
std::string reply_line(const json::Value& id, const MethodOutcome& outcome);

// The same line for an outcome that carries a secret, written into a buffer reserved up front
// for the longest text it could be plus a line feed, so that growing it never leaves a copy of
// the secret in memory released unwiped.
std::string secret_reply_line(const json::Value& id, const MethodOutcome& outcome);

// Appends the success reply line for an id and a result given as compact JSON text in the
// writer's form, as reply_line writes it for their values, followed by "\n".
void append_result_line(std::string_view id, std::string_view result, std::string& out);

}  // namespace tamrix
