// serve: the service's start-up, read loop and shutdown.
#include "main/service.h"

#include <asio/post.hpp>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "account/account.h"
#include "base/utf8.h"
#include "main/line_reader.h"
#include "main/output_queue.h"
#include "main/output_writer.h"
#include "main/request_task.h"
#include "main/state.h"

namespace tamrix {
namespace {

// Lines are gathered up to about this many bytes while more input is ready at once.
constexpr std::size_t kBatchBytes = std::size_t{32} * 1024;

// Request lines handed to a worker together. Starting a task costs a post to the worker pool,
// and with it the wake-up of a worker; one post for many lines instead of one per line is what
// lets a stream of small requests run at the speed of the work itself. The worker then starts
// each line's task on its own thread, where the task's memory comes from.
struct LineBatch {
  LineBatch() { bytes.reserve(kBatchBytes + 1024); }

  std::string bytes;
  std::vector<std::size_t> ends;

  bool empty() const { return ends.empty(); }
  void add(std::string_view line) {
    bytes.append(line);
    ends.push_back(bytes.size());
  }
};

void start_batch(const asio::any_io_executor& executor, LineBatch batch,
                 const std::shared_ptr<State>& state, const OutputSender& sender) {
  asio::post(executor, [executor, batch = std::move(batch), state, sender = sender.clone()] {
    std::size_t begin = 0;
    for (const std::size_t end : batch.ends) {
      // An exception here (out of memory) costs this request its reply and nothing else.
      try {
        start_request_task(executor, batch.bytes.substr(begin, end - begin), state, sender.clone());
      } catch (const std::exception&) {
      }
      begin = end;
    }
  });
}

// Starts a task for every line until input ends. A line of invalid UTF-8 ends the input: it and
// everything after it go unanswered, while what was started before is still answered. The lines
// gathered so far go to the workers before any read that may wait for the client.
void read_loop(LineReader& reader, const asio::any_io_executor& executor,
               const std::shared_ptr<State>& state, const OutputSender& sender) {
  bool more = true;
  LineBatch batch;
  for (;;) {
    bool valid = true;
    while (std::optional<std::string_view> line = reader.next_buffered()) {
      if (!is_valid_utf8(*line)) {
        valid = false;
        break;
      }
      if (!is_blank(*line)) {
        batch.add(*line);
      }
    }
    if (!valid || !more) {
      if (!batch.empty()) {
        start_batch(executor, std::move(batch), state, sender);
      }
      return;
    }
    if (!batch.empty() && (batch.bytes.size() >= kBatchBytes || !reader.fill_would_not_wait())) {
      start_batch(executor, std::exchange(batch, LineBatch()), state, sender);
    }
    more = reader.fill();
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
