// run_to_end: runs one coroutine on an io_context driven by the test's own thread, to its end.
#pragma once

#include <gtest/gtest.h>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <exception>
#include <optional>
#include <utility>

namespace tamrix::fakes {

// Runs `task` on `io` from this thread until the task has ended, and returns what it returned.
// A task that throws, or that leaves `io` without work before it has ended, fails the test and
// gives `fallback` instead. `io` is restarted first, so one context serves any number of tasks;
// other work queued on it runs too, but only while the task is still going.
template <typename T>
T run_to_end(asio::io_context& io, asio::awaitable<T> task, T fallback = T{}) {
  std::optional<T> result;
  bool threw = false;
  // The task's value is kept from inside a coroutine of our own, so T needs no default value
  // (co_spawn's handler for an awaitable<T> would want one).
  auto keep = [](asio::awaitable<T> inner, std::optional<T>& slot) -> asio::awaitable<void> {
    slot.emplace(co_await std::move(inner));
  };
  // A context that ran out of work stays stopped until restarted.
  io.restart();
  asio::co_spawn(io, keep(std::move(task), result),
                 [&threw](std::exception_ptr error) { threw = error != nullptr; });
  while (!result && !threw && io.run_one() > 0) {
  }
  if (threw) {
    ADD_FAILURE() << "the task threw";
    return fallback;
  }
  if (!result) {
    ADD_FAILURE() << "the task never finished";
    return fallback;
  }
  return std::move(*result);
}

}  // namespace tamrix::fakes
