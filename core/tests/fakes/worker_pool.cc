/*
 * Runs one io_context on several threads until stop() joins them.
 */
#include "fakes/worker_pool.h"

namespace tamrix::fakes {

WorkerPool::WorkerPool(int threads) : work_(asio::make_work_guard(io_)) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() {
  work_.reset();
  io_.stop();
  for (std::thread& thread : threads_) thread.join();
  // Joining a thread twice throws, so the destructor's repeated stop() must find none.
  threads_.clear();
}

}  // namespace tamrix::fakes
