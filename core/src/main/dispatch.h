// dispatch: the one place that routes a method name to its operation.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <string>

#include "json/value.h"
#include "main/method_outcome.h"
#include "main/state.h"

namespace tamrix {

// Runs the method named `method` (matched exactly, byte for byte) with `params` and yields its
// outcome; an unknown name is a kMethodNotFound failure, and every "account." name fails with
// kAccountError and the set-up message when the account set-up failed. Never fails in any other
// way. Any number of calls may run at once.
asio::awaitable<MethodOutcome> dispatch(std::shared_ptr<State> state, std::string method,
                                        json::Value params);

}  // namespace tamrix
