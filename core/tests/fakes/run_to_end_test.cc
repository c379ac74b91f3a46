// The coroutine runners of the tests: a task's value comes back, and a task that cannot end
// fails the test or leaves its future unready instead of stalling the run.
#include "fakes/run_to_end.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <asio/async_result.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "fakes/worker_pool.h"

namespace tamrix::fakes {
namespace {

using namespace std::chrono_literals;

// Waits `delay` on the task's own executor, then returns `value`.
asio::awaitable<std::string> after(std::chrono::milliseconds delay, std::string value) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
  co_return value;
}

// Suspends on an operation that drops its handler: the task can never go on.
asio::awaitable<int> abandoned() {
  co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>([](auto) {},
                                                                       asio::use_awaitable);
  co_return 1;
}

asio::awaitable<std::thread::id> thread_of_task() { co_return std::this_thread::get_id(); }

TEST(RunToEnd, GivesWhatEachTaskReturnedOnOneContext) {
  asio::io_context io;
  EXPECT_EQ(run_to_end(io, after(10ms, "first")), "first");
  // The context ran out of work after the first task; the next one runs all the same.
  EXPECT_EQ(run_to_end(io, after(10ms, "second")), "second");
}

TEST(RunToEnd, ATaskThatCannotEndFailsTheTestAndGivesTheFallback) {
  asio::io_context io;
  int value = 0;
  EXPECT_NONFATAL_FAILURE(value = run_to_end(io, abandoned(), -1), "the task never finished");
  EXPECT_EQ(value, -1);
}

TEST(WorkerPool, StartedTaskRunsOnAPoolThreadAndFinishGivesItsValue) {
  WorkerPool pool(2);
  std::future<std::thread::id> future = start_on(pool.executor(), thread_of_task());
  const std::optional<std::thread::id> ran_on = finish(future, 20s);
  ASSERT_TRUE(ran_on.has_value());
  EXPECT_NE(*ran_on, std::this_thread::get_id());
}

TEST(WorkerPool, FinishGivesNothingForATaskStillRunningAndItsFutureEndsWithThePool) {
  auto pool = std::make_unique<WorkerPool>(2);
  std::future<std::string> future = start_on(pool->executor(), after(1h, "late"));
  EXPECT_EQ(finish(future, 50ms), std::nullopt);
  pool->stop();
  EXPECT_EQ(future.wait_for(0s), std::future_status::timeout);
  // The pool's context goes with the task still in it: the promise is broken, not left hanging.
  pool.reset();
  EXPECT_EQ(future.wait_for(0s), std::future_status::ready);
}

}  // namespace
}  // namespace tamrix::fakes
