// serve: the service's start-up, read loop and shutdown.
#include "main/service.h"

#include <memory>
#include <optional>
#include <utility>

#include "account/account.h"
#include "base/utf8.h"
#include "main/line_reader.h"
#include "main/output_queue.h"
#include "main/output_writer.h"
#include "main/request_task.h"
#include "main/state.h"

namespace tamrix {
namespace {

// Starts a task for every line until input ends. A line of invalid UTF-8 ends the input: it and
// everything after it go unanswered, while what was started before is still answered.
void read_loop(LineReader& reader, const asio::any_io_executor& executor,
               const std::shared_ptr<State>& state, const OutputSender& sender) {
  for (;;) {
    std::optional<std::string> line = reader.next();
    if (!line || !is_valid_utf8(*line)) {
      return;
    }
    if (is_blank(*line)) {
      continue;
    }
    start_request_task(executor, std::move(*line), state, sender.clone());
  }
}

}  // namespace

Result<void, std::string> serve(Runtime& runtime, int input, int output) {
  auto [sender, receiver] = make_output_queue();
  auto writer = OutputWriter::start(std::move(receiver), output);
  if (!writer.has_value()) {
    return unexpected(std::move(writer).error());
  }
  const asio::any_io_executor executor = runtime.executor();
  auto state = std::make_shared<State>(account::Account::create(executor));
  LineReader reader(input);

  read_loop(reader, executor, state, sender);

  // The queue closes once this last sender of the main task is gone and every task in flight
  // has sent its reply; the writer then drains it and ends. Tasks are never cancelled here.
  sender.release();
  writer->wait();
  return {};
}

}  // namespace tamrix
