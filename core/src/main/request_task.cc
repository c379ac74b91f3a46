// The request task's body: decode, dispatch, reply.
#include "main/request_task.h"

#include <asio/bind_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/execution.hpp>
#include <exception>
#include <optional>
#include <utility>

#include "main/dispatch.h"
#include "rpc/method_outcome.h"
#include "rpc/reply.h"
#include "rpc/request.h"

namespace tamrix {
namespace {

// Runs what it is given at once, on the calling thread. It serves only the task's completion
// handler, which does nothing: asio otherwise posts that handler through the worker pool once
// per request, a queue operation and often a thread wake-up that cost about a fifth of the
// service's CPU time for a stream of small requests. The handler being empty, running it in
// place can't reenter anything, so the blocking.never that asio's post demands holds in effect.
class InlineExecutor {
 public:
  explicit InlineExecutor(asio::execution_context& context) : context_(&context) {}

  asio::execution_context& query(asio::execution::context_t) const noexcept { return *context_; }
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  InlineExecutor require(asio::execution::blocking_t::never_t) const { return *this; }
  template <typename Function>
  void execute(Function&& function) const {
    std::forward<Function>(function)();
  }
  friend bool operator==(const InlineExecutor& a, const InlineExecutor& b) noexcept {
    return a.context_ == b.context_;
  }
  friend bool operator!=(const InlineExecutor& a, const InlineExecutor& b) noexcept {
    return !(a == b);
  }

 private:
  asio::execution_context* context_;
};

// A decoded request, ready to be awaited.
struct Call {
  json::Value id;
  asio::awaitable<MethodOutcome> outcome;
};

// Decodes `line` and starts dispatching it, or sends the reply to an undecodable line and
// returns nothing. Kept out of the coroutine because every local of a coroutine lives in its
// frame for as long as the request waits, and the decoded request is far larger than what is
// left of it once dispatched.
std::optional<Call> decode_and_dispatch(const std::string& line,
                                        const std::shared_ptr<State>& state,
                                        const OutputSender& sender) {
  auto request = decode_request(line);
  if (!request.has_value()) {
    const MethodOutcome failed = unexpected(RpcError{kParseError, request.error().to_string()});
    sender.send(reply_line(json::Value(), failed));
    return std::nullopt;
  }
  auto outcome = dispatch(state, request->method, std::move(request->params));
  return Call{std::move(request->id), std::move(outcome)};
}

asio::awaitable<void> request_task(std::string line, std::shared_ptr<State> state,
                                   OutputSender sender) {
  std::optional<Call> call = decode_and_dispatch(line, state, sender);
  // The line's text is not needed past decoding, however long the request waits.
  std::string().swap(line);
  if (!call) {
    co_return;
  }
  const MethodOutcome outcome = co_await std::move(call->outcome);
  sender.send(reply_line(call->id, outcome));
}

}  // namespace

void start_request_task(const asio::any_io_executor& executor, std::string line,
                        std::shared_ptr<State> state, OutputSender sender) {
  auto completed = [](const std::exception_ptr& /*failure*/) {
    // An exception that ended the task (running out of memory is the one expected) costs that
    // request its reply and nothing else: the task's sender and share of State were released
    // as it unwound.
  };
  InlineExecutor in_place(asio::query(executor, asio::execution::context));
  asio::co_spawn(executor, request_task(std::move(line), std::move(state), std::move(sender)),
                 asio::bind_executor(in_place, completed));
}

}  // namespace tamrix
