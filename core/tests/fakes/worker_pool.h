// WorkerPool: an io_context run by several threads, as in the service, and tasks started on it
// whose results the test thread collects through futures.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tamrix::fakes {

// `threads` threads run one io_context until stop() or destruction; the context is kept busy
// even while no task is queued, so the threads never run out of work on their own.
class WorkerPool {
 public:
  explicit WorkerPool(int threads = 4);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Stops the threads and joins them, as the service's main does at exit. The io_context stays,
  // with whatever was still queued in it, until the pool is destroyed. Idempotent.
  void stop();
  asio::any_io_executor executor() { return io_.get_executor(); }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// Starts `task` on `executor` and returns at once. The future holds what the task returned once
// it has ended, the exception when it threw, or a broken promise when the context was destroyed
// with the task unfinished.
template <typename T>
std::future<T> start_on(asio::any_io_executor executor, asio::awaitable<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> future = promise->get_future();
  // The value is handed over from inside a coroutine of our own, so T needs no default value
  // (co_spawn's handler for an awaitable<T> would want one).
  auto deliver = [](asio::awaitable<T> inner,
                    std::shared_ptr<std::promise<T>> to) -> asio::awaitable<void> {
    to->set_value(co_await std::move(inner));
  };
  asio::co_spawn(std::move(executor), deliver(std::move(task), promise),
                 [promise](const std::exception_ptr& error) {
                   if (error) promise->set_exception(error);
                 });
  return future;
}

// What a started task returned, waiting up to `bound` for it: nothing when it is still running
// then, so that a hang fails the test's check instead of stalling the run. A task that threw
// throws here, failing the test.
template <typename T>
std::optional<T> finish(std::future<T>& future,
                        std::chrono::milliseconds bound = std::chrono::seconds(60)) {
  if (future.wait_for(bound) != std::future_status::ready) return std::nullopt;
  return future.get();
}

}  // namespace tamrix::fakes
