// serve: the service's start-up, read loop and shutdown.
#include "main/service.h"

#include <asio/post.hpp>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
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
#include "rpc/request.h"

namespace tamrix {
namespace {

// Lines are gathered up to about this many bytes while more input is ready at once.
constexpr std::size_t kBatchBytes = std::size_t{32} * 1024;

// What a reply adds to the length of its request, at most, in the usual case: the envelope
// members it has and an echo request lacks.
constexpr std::size_t kReplyOverhead = 32;

// Request lines handed to a worker together. Starting a task costs a post to the worker pool,
// and with it the wake-up of a worker; one post for many lines instead of one per line is what
// lets a stream of small requests run at the speed of the work itself. The worker then starts
// each line's task on its own thread, where the task's memory comes from.
struct LineBatch {
  LineBatch() { bytes.reserve(kBatchBytes + 1024); }

  std::string bytes;
  std::vector<std::size_t> ends;
  // The working memory of decoding, kept with the batch and so reused by every line of every
  // batch that passes through the pool.
  RequestDecoder decoder;

  bool empty() const { return ends.empty(); }
  void add(std::string_view line) {
    bytes.append(line);
    ends.push_back(bytes.size());
  }
  void clear() {
    bytes.clear();
    ends.clear();
  }
};

// Batches whose lines have been started, kept for the reading thread to fill again. The reading
// thread is the one serial step on the way in; allocating every batch there and freeing it on a
// worker cost it more than its reads did, in allocator locks shared with the workers and in
// growing and trimming its heap. Every member may be called from any thread.
class BatchPool {
 public:
  BatchPool() { free_.reserve(kMaxKept); }

  // An empty batch: a kept one when there is one, else a new one.
  LineBatch take() {
    {
      const std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        LineBatch batch = std::move(free_.back());
        free_.pop_back();
        return batch;
      }
    }
    return LineBatch();
  }

  // Keeps `batch` for reuse, unless enough are kept or it has grown for a very long line.
  void give(LineBatch batch) {
    if (batch.bytes.capacity() > 4 * kBatchBytes) {
      return;
    }
    batch.clear();
    const std::lock_guard lock(mutex_);
    if (free_.size() < kMaxKept) {
      free_.push_back(std::move(batch));  // Within the reserved room: never allocates.
    }
  }

 private:
  // Enough to cover the batches in flight while the workers keep up with the reader.
  static constexpr std::size_t kMaxKept = 64;

  std::mutex mutex_;
  std::vector<LineBatch> free_;
};

void start_batch(const asio::any_io_executor& executor, LineBatch batch,
                 const std::shared_ptr<BatchPool>& pool, const std::shared_ptr<State>& state,
                 const OutputSender& sender) {
  asio::post(executor,
             [executor, batch = std::move(batch), pool, state, sender = sender.clone()]() mutable {
               // The replies given at once (echoes, undecodable lines) leave together, in one piece
               // sized for the usual reply, which is about as long as its request.
               std::string replies;
               replies.reserve(batch.bytes.size() + batch.ends.size() * kReplyOverhead);
               std::size_t begin = 0;
               for (const std::size_t end : batch.ends) {
                 const std::size_t kept = replies.size();
                 // An exception here (out of memory) costs this request its reply and nothing else.
                 try {
                   answer_line(std::string_view(batch.bytes).substr(begin, end - begin),
                               batch.decoder, replies, executor, state, sender);
                 } catch (const std::exception&) {
                   replies.resize(kept);
                 }
                 begin = end;
               }
               if (!replies.empty()) sender.send_lines(std::move(replies));
               batch.decoder.trim();
               pool->give(std::move(batch));
             });
}

// Starts a task for every line until input ends. A line of invalid UTF-8 ends the input: it and
// everything after it go unanswered, while what was started before is still answered. The lines
// gathered so far go to the workers before any read that may wait for the client. Running out of
// memory while a line is gathered (one too long for what is left) ends the input as a read error
// does: the lines complete before it are still started, and the line itself goes unanswered.
void read_loop(LineReader& reader, const asio::any_io_executor& executor,
               const std::shared_ptr<State>& state, const OutputSender& sender) {
  bool more = true;
  const auto pool = std::make_shared<BatchPool>();
  LineBatch batch;
  for (;;) {
    bool valid = true;
    try {
      while (std::optional<std::string_view> line = reader.next_buffered()) {
        if (!is_valid_utf8(*line)) {
          valid = false;
          break;
        }
        if (!is_blank(*line)) {
          batch.add(*line);
        }
      }
    } catch (const std::bad_alloc&) {
      valid = false;
    }
    if (!valid || !more) {
      if (!batch.empty()) {
        start_batch(executor, std::move(batch), pool, state, sender);
      }
      return;
    }
    if (!batch.empty() && (batch.bytes.size() >= kBatchBytes || !reader.fill_would_not_wait())) {
      start_batch(executor, std::exchange(batch, pool->take()), pool, state, sender);
    }
    more = reader.fill();
  }
}

}  // namespace

Result<void, std::string> serve(Runtime& runtime, account::AccountEnvironment env, int input,
                                int output) {
  auto [sender, receiver] = make_output_queue();
  auto writer = OutputWriter::start(std::move(receiver), output);
  if (!writer.has_value()) {
    return unexpected(std::move(writer).error());
  }
  const asio::any_io_executor executor = runtime.executor();
  auto state = std::make_shared<State>(account::Account::create(executor, std::move(env)));
  {
    // The reader goes before the wait below, and with it any part of a line too long to keep.
    LineReader reader(input);
    // A start of a batch that runs out of memory ends the reading too, the batch unanswered.
    try {
      read_loop(reader, executor, state, sender);
    } catch (const std::bad_alloc&) {
    }
  }

  // The queue closes once this last sender of the main task is gone and every task in flight
  // has sent its reply; the writer then drains it and ends. Tasks are never cancelled here.
  sender.release();
  writer->wait();
  return {};
}

}  // namespace tamrix
