// Runtime: building the worker pool, and taking it down.
#include "main/runtime.h"

#include <exception>

namespace tamrix {
namespace {

int worker_count() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : static_cast<int>(processors);
}

}  // namespace

Runtime::Runtime(int concurrency) : context_(concurrency), work_(asio::make_work_guard(context_)) {}

Result<std::unique_ptr<Runtime>, std::string> Runtime::create() {
  // io_context and std::thread report failure only by throwing; here it becomes a value.
  try {
    const int count = worker_count();
    std::unique_ptr<Runtime> runtime(new Runtime(count));
    runtime->workers_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      runtime->workers_.emplace_back([context = &runtime->context_] { context->run(); });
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
  for (std::thread& worker : workers_) {
    worker.join();
  }
}

}  // namespace tamrix
