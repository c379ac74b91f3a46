// The request task's body: decode, dispatch, reply; or, for an echo, a reply on the spot.
#include "main/request_task.h"

#include <asio/bind_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/execution.hpp>
#include <exception>
#include <optional>
#include <utility>

#include "json/parser.h"
#include "json/wipe.h"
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
  // Asio's executor traits ask for it; nothing calls it.
  [[maybe_unused]] friend bool operator==(const InlineExecutor& a,
                                          const InlineExecutor& b) noexcept {
    return a.context_ == b.context_;
  }

 private:
  asio::execution_context* context_;
};

// A decoded request, ready to be awaited.
struct Call {
  json::Value id;
  asio::awaitable<MethodOutcome> outcome;
  // The outcome carries a secret.
  bool secret = false;
};

// The task holds only what the reply needs while the request waits: the id and the operation,
// which owns whatever it works on.
asio::awaitable<void> request_task(Call call, OutputSender sender) {
  MethodOutcome outcome = co_await std::move(call.outcome);
  if (!call.secret) {
    sender.send(reply_line(call.id, outcome));
    co_return;
  }
  std::string line = secret_reply_line(call.id, outcome);
  if (outcome.has_value()) json::wipe(*outcome);
  sender.send_secret(std::move(line));
}

// Reads back a text that the writer wrote, which can't fail.
json::Value value_of(std::string_view text) {
  auto value = json::parse(text);
  return value.has_value() ? std::move(*value) : json::Value();
}

}  // namespace

void answer_line(std::string_view line, RequestDecoder& decoder, std::string& replies,
                 const asio::any_io_executor& executor, const std::shared_ptr<State>& state,
                 const OutputSender& sender) {
  // Lines come from the reading thread, which has checked that they are valid UTF-8.
  auto request = decoder.decode(line, json::Reader::Utf8::kKnownValid);
  if (!request.has_value()) {
    const MethodOutcome failed = unexpected(RpcError{kParseError, request.error().to_string()});
    replies += reply_line(json::Value(), failed);
    replies += '\n';
    return;
  }
  if (echoes_params(request->method)) {
    append_result_line(request->id, request->params, replies);
    return;
  }
  auto outcome = dispatch(state, std::string(request->method), value_of(request->params));
  auto completed = [](const std::exception_ptr& /*failure*/) {
    // An exception that ended the task (running out of memory is the one expected) costs that
    // request its reply and nothing else: the task's sender and what its operation held were
    // released as it unwound.
  };
  InlineExecutor in_place(asio::query(executor, asio::execution::context));
  const bool secret = replies_with_secret(request->method);
  asio::co_spawn(
      executor,
      request_task(Call{value_of(request->id), std::move(outcome), secret}, sender.clone()),
      asio::bind_executor(in_place, completed));
}

}  // namespace tamrix
