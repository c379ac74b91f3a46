// core.hello, core.echo and core.sleep.
#include "main/core_methods.h"

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace tamrix {
namespace {

constexpr std::uint64_t kProtocol = 1;
constexpr std::string_view kVersion = "0.1.0";
constexpr std::uint64_t kMaxSleepMillis = 10000;

// The names of the build target, which the build gives (core/src/main/CMakeLists.txt).
constexpr std::string_view kPlatform = TAMRIX_PLATFORM_NAME;
constexpr std::string_view kArch = TAMRIX_ARCH_NAME;

// Built outside the coroutine, so that the result's temporaries take no room in its frame.
MethodOutcome slept(std::uint64_t millis) {
  json::Object result;
  result.insert_or_assign("slept", millis);
  return json::Value(std::move(result));
}

}  // namespace

json::Value core_hello() {
  json::Object hello;
  hello.insert_or_assign("arch", kArch);
  hello.insert_or_assign("platform", kPlatform);
  hello.insert_or_assign("protocol", kProtocol);
  hello.insert_or_assign("version", kVersion);
  return hello;
}

json::Value core_echo(json::Value params) { return params; }

std::uint64_t sleep_millis(const json::Value& params) {
  if (!params.is_object()) {
    return 0;
  }
  const json::Value* ms = params.as_object().find("ms");
  // The reader keeps "100.0" and "1e2" as doubles and negative integers as signed, so checking
  // for the unsigned kind is exactly the test for a non-negative integer without fraction or
  // exponent.
  if (ms == nullptr || !ms->is_unsigned()) {
    return 0;
  }
  return std::min(ms->as_unsigned(), kMaxSleepMillis);
}

asio::awaitable<MethodOutcome> core_sleep(std::uint64_t millis) {
  // This frame lives as long as the wait, and many thousands of sleeps may be in flight: it
  // holds only the timer, which is built straight from the awaited executor.
  if (millis > 0) {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(millis));
    // The wait ends only by expiry: nothing cancels a sleep, and an error would mean the same
    // as expiry here, so the error code is not looked at.
    auto [error] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    static_cast<void>(error);
  }
  co_return slept(millis);
}

}  // namespace tamrix
