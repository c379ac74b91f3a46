// Runtime: the io_context and the pool of worker threads that run every task.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"

namespace tamrix {

// One io_context (I/O and timers) run by one worker thread per available processor, at least
// one. The workers keep running while idle until the Runtime is destroyed, which stops the
// context, joins them and then drops every task still pending. Neither copyable nor movable.
class Runtime {
 public:
  // Fails with the reason when the context or the first worker cannot be created. The other
  // workers are started in the background; should the system refuse some of them, the pool
  // runs with fewer.
  static Result<std::unique_ptr<Runtime>, std::string> create();

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  // The executor that every task is started on. Safe to use from any thread.
  asio::any_io_executor executor() { return context_.get_executor(); }
  // How many workers the pool is meant to have: one per processor this process may use. A pool
  // the system refused to complete may run with fewer.
  int workers() const { return workers_; }

 private:
  explicit Runtime(int concurrency);

  int workers_;
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread first_worker_;
  // Starts the other workers into others_, which nothing else touches until it has ended.
  std::thread starter_;
  std::vector<std::thread> others_;
};

}  // namespace tamrix
