// The housekeeping methods core.hello, core.echo and core.sleep.
#pragma once

#include <asio/awaitable.hpp>

#include "json/value.h"

namespace tamrix {

// The service's identification: protocol, version, and the platform and processor architecture
// it was built for. Never fails.
json::Value core_hello();

// `params` itself. Never fails.
json::Value core_echo(json::Value params);

// Waits for params' "ms" milliseconds, at most 10000, on the runtime's timer, holding no thread
// while it waits, and yields {"slept":N}. "ms" counts only as an object member that is a
// non-negative integer written without fraction or exponent; anything else means 0, answered at
// once. Never fails.
asio::awaitable<json::Value> core_sleep(json::Value params);

}  // namespace tamrix
