// Runtime: building the worker pool, and taking it down.
#include "main/runtime.h"

#include <asio/steady_timer.hpp>
#include <exception>
#include <functional>
#include <system_error>
#include <vector>

#include "sys/processor_count.h"

namespace tamrix {
namespace {

// The processors this process may use, not all of the machine's: started on a few of them, more
// workers than processors would only take turns, each turn a wake-up and a switch, and with
// them cost a child process's run about a quarter more in processor time.
int worker_count() { return sys::available_processors(); }

// Creating a thread takes tens of microseconds, and the whole pool as long as the rest of the
// start-up together; so the first worker is started at once and a helper thread starts the
// others while the main thread goes on to read the first request.
void start_others(asio::io_context& context, int count, std::vector<std::thread>& others) {
  try {
    others.reserve(static_cast<std::size_t>(count - 1));
    // A short session may end before the pool is complete: no more workers once it stops.
    for (int i = 1; i < count && !context.stopped(); ++i) {
      others.emplace_back([&context] { context.run(); });
    }
  } catch (const std::exception&) {
    // Fewer workers than processors still serve every request.
  }
}

}  // namespace

Runtime::Runtime(int concurrency)
    : workers_(concurrency), context_(concurrency), work_(asio::make_work_guard(context_)) {}

Result<std::unique_ptr<Runtime>, std::string> Runtime::create() {
  // io_context and std::thread report failure only by throwing; here it becomes a value.
  try {
    const int count = worker_count();
    std::unique_ptr<Runtime> runtime(new Runtime(count));
    // The I/O driver (on Linux an epoll instance, an eventfd and a timerfd) comes into being
    // with the first I/O object, which would be later, outside this function: when the process
    // is out of descriptors, it is here that the runtime cannot be built. A timer makes it.
    { asio::steady_timer driver(runtime->context_); }
    runtime->first_worker_ = std::thread([context = &runtime->context_] { context->run(); });
    if (count > 1) {
      runtime->starter_ =
          std::thread(start_others, std::ref(runtime->context_), count, std::ref(runtime->others_));
    }
    return runtime;
  } catch (const std::exception& error) {
    return unexpected(std::string(error.what()));
  }
}

Runtime::~Runtime() {
  // stop() rather than letting the work run out: at shutdown the only tasks left are those whose
  // replies can no longer be written, and they may sleep for seconds.
  work_.reset();
  context_.stop();
  if (starter_.joinable()) {
    starter_.join();
  }
  for (std::thread& worker : others_) {
    worker.join();
  }
  if (first_worker_.joinable()) {
    first_worker_.join();
  }
}

}  // namespace tamrix
