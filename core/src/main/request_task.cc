// The request task's body: decode, dispatch, reply.
#include "main/request_task.h"

#include <asio/co_spawn.hpp>
#include <exception>
#include <utility>

#include "main/dispatch.h"
#include "main/method_outcome.h"
#include "main/reply.h"
#include "main/request.h"

namespace tamrix {
namespace {

asio::awaitable<void> request_task(std::string line, std::shared_ptr<State> state,
                                   OutputSender sender) {
  auto request = decode_request(line);
  // The line is not needed past decoding; freeing it now keeps a long wait (core.sleep, a
  // sign-in) from holding on to the request's text.
  std::string().swap(line);
  if (!request.has_value()) {
    const MethodOutcome failed = unexpected(RpcError{kParseError, request.error().to_string()});
    sender.send(reply_line(json::Value(), failed));
    co_return;
  }
  const MethodOutcome outcome =
      co_await dispatch(std::move(state), std::move(request->method), std::move(request->params));
  sender.send(reply_line(request->id, outcome));
}

}  // namespace

void start_request_task(const asio::any_io_executor& executor, std::string line,
                        std::shared_ptr<State> state, OutputSender sender) {
  asio::co_spawn(executor, request_task(std::move(line), std::move(state), std::move(sender)),
                 [](const std::exception_ptr& /*failure*/) {
                   // An exception that ended the task (running out of memory is the one
                   // expected) costs that request its reply and nothing else: the task's
                   // sender and share of State were released as it unwound.
                 });
}

}  // namespace tamrix
