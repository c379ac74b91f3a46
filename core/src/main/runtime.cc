// Runtime: building the worker pool as work arrives, and taking it down.
#include "main/runtime.h"

#include <asio/steady_timer.hpp>
#include <exception>
#include <system_error>
#include <utility>

#include "sys/processor_count.h"

namespace tamrix {
namespace {

// Set on each worker thread as it starts.
thread_local bool is_worker = false;

}  // namespace

Runtime::Runtime(PoolLimits limits)
    : limits_(std::move(limits)),
      context_(limits_.workers),
      work_(asio::make_work_guard(context_)) {
  threads_.reserve(static_cast<std::size_t>(limits_.workers));
}

// The processors this process may use, not all of the machine's: started on a few of them, more
// workers than processors would only take turns, each turn a wake-up and a switch, and with
// them cost a child process's run about a quarter more in processor time.
Result<std::unique_ptr<Runtime>, std::string> Runtime::create() {
  return create(PoolLimits{sys::available_processors(), {}});
}

Result<std::unique_ptr<Runtime>, std::string> Runtime::create(PoolLimits limits) {
  // io_context reports failure only by throwing; here it becomes a value.
  try {
    if (limits.workers < 1) limits.workers = 1;
    std::unique_ptr<Runtime> runtime(new Runtime(std::move(limits)));
    // The I/O driver (on Linux an epoll instance, an eventfd and a timerfd) comes into being
    // with the first I/O object, which would be later, outside this function: when the process
    // is out of descriptors, it is here that the runtime cannot be built. A timer makes it.
    { asio::steady_timer driver(runtime->context_); }
    return runtime;
  } catch (const std::exception& error) {
    return unexpected(std::string(error.what()));
  }
}

void Runtime::work_arrived() {
  if (grown_.load(std::memory_order_acquire)) return;
  if (running() == 0) {
    // Creating a thread and waking it cost more than a quick request takes to answer, and the
    // first request of a session is what its client waits for: it is answered here. poll()
    // runs only what is ready and never waits.
    context_.poll();
    std::function<void()> hook;
    {
      const std::lock_guard lock(mutex_);
      hook = std::exchange(first_work_hook_, {});
    }
    if (hook) hook();
  }
  grow();
}

bool Runtime::on_worker() { return is_worker; }

void Runtime::after_first_work(std::function<void()> hook) {
  const std::lock_guard lock(mutex_);
  first_work_hook_ = std::move(hook);
}

// Starting a thread takes tens of microseconds, each of them a stack mapped, a clone and, at the
// thread's first allocation, an arena of its own. A pool started whole before the first read
// made the first reply wait for all of that; started one worker per batch it is complete within
// the first few batches of a stream, and a session of a few requests starts a few workers.
void Runtime::grow() {
  const std::lock_guard lock(mutex_);
  if (stopping_ || grown_.load(std::memory_order_relaxed)) return;
  const bool first = threads_.empty();
  bool started = false;
  if (!limits_.thread_allowed || limits_.thread_allowed()) {
    // std::thread reports a refused thread only by throwing. Within the reserved room, so the
    // vector itself never allocates here.
    try {
      threads_.emplace_back([this] {
        is_worker = true;
        context_.run();
      });
      started = true;
    } catch (const std::system_error&) {
    }
  }
  if (!started) {
    // Fewer workers than processors still serve every request. Without any, the calling thread
    // answers what it can in work_arrived and the rest in finish(), and the next batch tries
    // again.
    if (!first) grown_.store(true, std::memory_order_release);
    return;
  }
  running_.store(static_cast<int>(threads_.size()), std::memory_order_release);
  if (static_cast<int>(threads_.size()) >= limits_.workers) {
    grown_.store(true, std::memory_order_release);
  }
}

void Runtime::finish() {
  if (running() > 0) return;
  // No worker will ever run: the work guard goes so that run() returns once the last task has
  // ended.
  work_.reset();
  context_.run();
}

Runtime::~Runtime() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // stop() rather than letting the work run out: at shutdown the only tasks left are those whose
  // replies can no longer be written, and they may sleep for seconds.
  work_.reset();
  context_.stop();
  for (std::thread& worker : threads_) {
    worker.join();
  }
}

}  // namespace tamrix
