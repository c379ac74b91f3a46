// The housekeeping methods core.hello, core.echo and core.sleep.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>

#include "json/value.h"
#include "rpc/method_outcome.h"

namespace tamrix {

// The service's identification: protocol, version, and the platform and processor architecture
// it was built for. Never fails.
json::Value core_hello();

// `params` itself. Never fails.
json::Value core_echo(json::Value params);

// The wait that core.sleep's `params` ask for: their "ms" member if `params` is an object and
// "ms" is a non-negative integer written without fraction or exponent, at most 10000; 0 in every
// other case.
std::uint64_t sleep_millis(const json::Value& params);

// Waits `millis` milliseconds on the runtime's timer, holding no thread while it waits, and
// yields {"slept":millis}. Never fails.
asio::awaitable<MethodOutcome> core_sleep(std::uint64_t millis);

}  // namespace tamrix
