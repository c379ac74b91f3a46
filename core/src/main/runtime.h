// Runtime: the io_context and the pool of worker threads that run every task.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"

namespace tamrix {

// How large a pool may grow, and what stands for the system's leave to start a thread.
struct PoolLimits {
  // The workers the pool grows to, at least one: one per processor this process may use.
  int workers = 1;
  // Asked before each worker is started; false counts as the system refusing the thread, as a
  // full process table would. Empty: every start is tried for real.
  std::function<bool()> thread_allowed;
};

// One io_context (I/O and timers) run by a pool of worker threads that starts empty and grows,
// one worker per batch of work handed to it, to one worker per available processor. The workers
// keep running while idle until the Runtime is destroyed, which stops the context, joins them
// and then drops every task still pending. Neither copyable nor movable.
class Runtime {
 public:
  // Fails with the reason when the context cannot be created. No worker is started yet.
  static Result<std::unique_ptr<Runtime>, std::string> create();
  // The same with the limits given instead of the processor count (tests).
  static Result<std::unique_ptr<Runtime>, std::string> create(PoolLimits limits);

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  // The executor that every task is started on. Safe to use from any thread.
  asio::any_io_executor executor() { return context_.get_executor(); }
  // How many workers the pool grows to: one per processor this process may use. A pool the
  // system refused to complete runs with fewer.
  int workers() const { return limits_.workers; }
  // How many workers have been started so far. Safe from any thread.
  int running() const { return running_.load(std::memory_order_acquire); }
  // Whether the calling thread is a worker of a Runtime's pool: not the thread that hands the
  // pool its work, even when that thread runs handlers itself (work_arrived, finish).
  static bool on_worker();

  // To be called by whoever has just handed work to the executor (the reading thread, once per
  // batch). While no worker runs, the handlers ready now run here first, on the calling thread:
  // the first request is answered where it was read instead of waiting for a thread to be
  // created and woken. Then one more worker is started, unless the pool is complete or the
  // system has refused a thread before (a refused first worker is tried again each time).
  // Safe from any thread, but the handlers run here must not call it.
  void work_arrived();
  // Runs `hook` once, on the thread that hands the pool its first work, right after the handlers
  // ready then have run there and before any worker is started: the service writes the first
  // reply there. An empty hook clears one not yet run. Call it before any work arrives.
  void after_first_work(std::function<void()> hook);
  // For the end of the session: when no worker could be started at all, runs every task left
  // on the calling thread until none is left. Returns at once when a worker runs. To be called
  // by the thread that called work_arrived, once it will call it no more.
  void finish();

 private:
  explicit Runtime(PoolLimits limits);
  void grow();

  const PoolLimits limits_;
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::atomic<int> running_{0};
  // Set once no more workers will be started (complete, refused or stopping): work_arrived
  // then costs one load.
  std::atomic<bool> grown_{false};
  // Guards threads_ and the decision to start one; never held by a worker.
  std::mutex mutex_;
  bool stopping_ = false;
  std::function<void()> first_work_hook_;
  std::vector<std::thread> threads_;
};

}  // namespace tamrix
