// EnvironmentReader: how the account code reads a variable of the environment that it must read
// anew at every use, rather than once at start.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tamrix::account {

// Answers with the value that the environment variable `name` has at the time of the call, as raw
// bytes (an empty value is a value), or nullopt when it is unset. The Account keeps one for its
// whole life and calls it from whichever worker thread runs a request, at the same time as other
// calls: a reader must be safe to call from any thread at any time. The service's reads the
// process environment, which nothing in tamrix-core changes; a test hands its own, so that it
// never changes the environment of its own process.
using EnvironmentReader = std::function<std::optional<std::string>(std::string_view name)>;

}  // namespace tamrix::account
