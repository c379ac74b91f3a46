// MethodOutcome and RpcError: what every method yields, and the complete set of error codes.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "json/value.h"

namespace tamrix {

// The only error codes the service ever sends.
// The line does not decode as a request.
inline constexpr std::int64_t kParseError = -32700;
// No method of that name.
inline constexpr std::int64_t kMethodNotFound = -32601;
// A condition of the account service meant for the user; the message is shown as it is.
inline constexpr std::int64_t kAccountError = -32000;

// A failed method: the reply's "error" member.
struct RpcError {
  std::int64_t code = 0;
  std::string message;

  friend bool operator==(const RpcError&, const RpcError&) = default;
};

// Success with the reply's "result" value, or failure with its "error".
using MethodOutcome = Result<json::Value, RpcError>;

}  // namespace tamrix
