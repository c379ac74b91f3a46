// serve: the service's start-up, read loop and shutdown.
#include "main/service.h"

#include <asio/post.hpp>
#include <chrono>
#include <condition_variable>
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
#include "main/batch_handoff.h"
#include "main/line_batch.h"
#include "main/output_queue.h"
#include "main/output_writer.h"
#include "main/read_ahead.h"
#include "main/request_task.h"
#include "main/runtime.h"
#include "main/state.h"
#include "sys/fd_io.h"
#include "sys/pipe.h"

namespace tamrix {
namespace {

// What a reply adds to the length of its request, at most, in the usual case: the envelope
// members it has and an echo request lacks.
constexpr std::size_t kReplyOverhead = 32;

// Request lines are handed to a worker together, in the LineBatch they were read into. Starting
// a task costs a post to the worker pool, and with it the wake-up of a worker; one post for many
// lines instead of one per line is what lets a stream of small requests run at the speed of the
// work itself.
//
// Batches whose lines have been answered are kept for the reading thread to fill again. The
// reading thread is the one serial step on the way in; allocating every batch there and freeing
// it on a worker cost it more than its reads did, in allocator locks shared with the workers
// and in growing and trimming its heap. The batch given back last is taken first: its buffer is
// the one most likely still in a cache.
//
// The pool also bounds the input read but not yet started: no more than `bound` batches are out
// of it at once, and take() waits for one to come back. Without that, workers that fall behind a
// fast client leave the reader to hold nearly all of the input in memory. A batch comes back
// once its lines have been answered or their tasks started, which never waits for output (the
// replies queue up however slowly they are written) nor for a task in flight (a core.sleep
// started from a batch does not keep it out). Every member may be called from any thread.
class BatchPool {
 public:
  // `bound` must be at least 2: the batch being read and the one it moves its unended piece to.
  explicit BatchPool(std::size_t bound) : bound_(bound) { free_.reserve(bound); }

  // An empty batch: a kept one when there is one, else a new one. Waits while `bound` batches
  // are out.
  LineBatch take() {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [this] { return out_ < bound_; });
    ++out_;
    if (!free_.empty()) {
      LineBatch batch = std::move(free_.back());
      free_.pop_back();
      return batch;
    }
    lock.unlock();
    return LineBatch();
  }

  // Takes `batch` back, emptied, and keeps it for reuse.
  void give(LineBatch batch) {
    batch.clear();
    {
      const std::lock_guard lock(mutex_);
      --out_;
      // Within the reserved room, since no more than bound_ are ever out: never allocates.
      free_.push_back(std::move(batch));
    }
    returned_.notify_one();
  }

 private:
  const std::size_t bound_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::size_t out_ = 0;
  std::vector<LineBatch> free_;
};

// Answers every line of `batch`. The replies given at once (echoes, undecodable lines) leave
// together, in one piece sized for the usual reply, which is about as long as its request.
void answer_batch(LineBatch& batch, const asio::any_io_executor& executor,
                  const std::shared_ptr<State>& state, const OutputSender& sender) {
  const std::size_t wanted = batch.size() + batch.line_count() * kReplyOverhead;
  // A buffer the writer gave back, when there is one of room enough. One too short is let go
  // rather than grown, which would double it; a new one gets some room beyond this batch's, so
  // that it serves the batches after it, which are about as long.
  std::string replies = sender.take_buffer();
  if (replies.capacity() < wanted) {
    replies = std::string();
    replies.reserve(wanted + wanted / 8);
  }
  for (std::size_t i = 0; i < batch.line_count(); ++i) {
    const std::size_t kept = replies.size();
    // An exception here (out of memory) costs this request its reply and nothing else.
    try {
      answer_line(batch.line(i), batch.decoder(), replies, executor, state, sender);
    } catch (const std::exception&) {
      replies.resize(kept);
    }
  }
  if (!replies.empty()) sender.send_lines(std::move(replies));
}

// A batch lent to a worker. It goes back to the pool when the loan ends, whether its lines were
// answered or the closure holding it was dropped unrun (a post that ran out of memory, a context
// torn down at exit), so that its place under the pool's bound is never lost and the reader
// never waits for a batch that cannot come back.
class BatchLoan {
 public:
  BatchLoan(std::shared_ptr<BatchPool> pool, LineBatch batch)
      : pool_(std::move(pool)), batch_(std::move(batch)) {}
  // The moved-from loan holds no pool, and gives nothing back.
  BatchLoan(BatchLoan&&) noexcept = default;
  BatchLoan& operator=(BatchLoan&&) = delete;
  BatchLoan(const BatchLoan&) = delete;
  BatchLoan& operator=(const BatchLoan&) = delete;
  ~BatchLoan() {
    if (pool_ != nullptr) pool_->give(std::move(batch_));
  }

  LineBatch& batch() { return batch_; }

 private:
  std::shared_ptr<BatchPool> pool_;
  LineBatch batch_;
};

// How large the buffer of a pipe on standard input is made, where the system lets it be set. With
// the usual 64 KiB, a client that writes more than that at once (cat writes 128 KiB) fills the
// pipe and sleeps until reads make room, and this side sleeps whenever it has emptied it: the two
// take turns more than they run together. With 256 KiB, through cat and 100 MB, both slept about
// a third less often, and all processors answered 1.15-1.20 times the requests a second (1.05
// times on deeply nested ones); larger buffers bought nothing more. The buffer is kernel memory,
// charged to the user's share for pipes; where the system refuses it, the pipe stays as it was.
constexpr std::size_t kInputPipeBytes = std::size_t{256} * 1024;

using Handoff = BatchHandoff<BatchLoan>;

// How long a worker that has answered a batch waits for the reader's next one, and from how many
// workers on it does. With all 15 processors of a machine reading 100 MB from a file, the reader
// stopped paying a wake-up for about half of the batches, and the requests answered a second
// rose 1.06-1.13 times (1.03-1.06 on deeply nested ones) for 1-3% more processor time; waits of
// 50 and 200 microseconds did no better. With 2, 4, 8 and 12 processors they fell 0.93-0.98 times
// instead: there a worker that spins takes its processor from one with work, and no worker waits.
constexpr std::chrono::microseconds kHandoffWait{100};
constexpr int kHandoffWorkers = 14;

// Answers the batch of `loan`, then, on a worker, each batch the reader hands it while it waits.
// Every batch goes back to the pool before the wait for the next.
void answer_batches(BatchLoan loan, Handoff& handoff, const asio::any_io_executor& executor,
                    const std::shared_ptr<State>& state, const OutputSender& sender) {
  {
    BatchLoan first = std::move(loan);
    answer_batch(first.batch(), executor, state, sender);
  }
  // The reading thread, answering the first batch itself, never waits for its own next one.
  if (!Runtime::on_worker()) return;
  while (std::optional<BatchLoan> next = handoff.wait_for_next()) {
    answer_batch(next->batch(), executor, state, sender);
  }
}

// Hands `batch` to a worker waiting for one, or else to the pool, which grows with the work (and
// answers the first batch here).
void start_batch(Runtime& runtime, LineBatch batch, const std::shared_ptr<BatchPool>& pool,
                 const std::shared_ptr<Handoff>& handoff, const std::shared_ptr<State>& state,
                 const OutputSender& sender) {
  std::optional<BatchLoan> declined = handoff->give(BatchLoan(pool, std::move(batch)));
  if (declined) {
    asio::post(runtime.executor(), [executor = runtime.executor(), loan = std::move(*declined),
                                    handoff, state, sender = sender.clone()]() mutable {
      answer_batches(std::move(loan), *handoff, executor, state, sender);
    });
  }
  runtime.work_arrived();
}

// Starts a task for every line until input ends. A line of invalid UTF-8 ends the input: it and
// everything after it go unanswered, while what was started before is still answered. The lines
// gathered so far go to the workers before any read that may wait for the client. A read error
// counts as end of input. Running out of memory while a line is gathered (one too long for what
// is left) ends the input as a read error does: the lines complete before it are still started,
// and the line itself goes unanswered.
void read_loop(int input, Runtime& runtime, const std::shared_ptr<State>& state,
               const OutputSender& sender) {
  const auto pool = std::make_shared<BatchPool>(read_ahead_batches(runtime.workers()));
  const auto handoff = std::make_shared<Handoff>(runtime.workers() >= kHandoffWorkers
                                                     ? std::chrono::nanoseconds(kHandoffWait)
                                                     : std::chrono::nanoseconds::zero());
  // From a regular file every read returns at once, so there is nothing to ask before one.
  const bool never_waits = sys::reads_never_wait(input);
  static_cast<void>(sys::widen_pipe(input, kInputPipeBytes));
  LineBatch batch = pool->take();
  for (;;) {
    if (batch.line_count() > 0 && batch.size() + kReadBytes > kBatchBytes) {
      LineBatch next = pool->take();
      batch.move_unended_to(next);
      start_batch(runtime, std::exchange(batch, std::move(next)), pool, handoff, state, sender);
    } else if (batch.line_count() == 0 && batch.size() - batch.unended_size() >= kBatchBytes) {
      // Nothing but blank lines so far: their bytes are dropped here, or a long run of them
      // would all be kept until the next request line. A long line being gathered is moved at
      // most once by this, since only the blank lines before it count.
      LineBatch next = pool->take();
      batch.move_unended_to(next);
      pool->give(std::exchange(batch, std::move(next)));
    }
    // With lines gathered, a read that would wait is not made: they go to the workers first.
    // Asking costs nothing where the system has a read that declines to wait.
    ReadStatus status = ReadStatus::kEnded;
    try {
      status = read_lines(input, batch, never_waits || batch.line_count() == 0);
    } catch (const std::bad_alloc&) {
    }
    if (status == ReadStatus::kEnded) {
      if (batch.line_count() > 0) {
        start_batch(runtime, std::move(batch), pool, handoff, state, sender);
      }
      return;
    }
    if (status == ReadStatus::kWouldWait) {
      LineBatch next = pool->take();
      batch.move_unended_to(next);
      start_batch(runtime, std::exchange(batch, std::move(next)), pool, handoff, state, sender);
    }
  }
}

}  // namespace

Result<void, std::string> serve(Runtime& runtime, account::AccountEnvironment env, int input,
                                int output) {
  auto [sender, receiver] = make_output_queue();
  // Its thread starts once the first batch has been answered on this thread, which writes that
  // batch's replies itself when they are short (OutputWriter::begin).
  OutputWriter writer(std::move(receiver), output);
  runtime.after_first_work([&writer] { writer.begin(); });
  const asio::any_io_executor executor = runtime.executor();
  auto state = std::make_shared<State>(account::Account::create(executor, std::move(env)));
  // A start of a batch that runs out of memory ends the reading too, the batch unanswered. The
  // batch being read goes with the loop, before the wait below, and with it any part of a line
  // too long to keep.
  try {
    read_loop(input, runtime, state, sender);
  } catch (const std::bad_alloc&) {
  }
  runtime.after_first_work({});

  // The queue closes once this last sender of the main task is gone and every task in flight
  // has sent its reply; the writer then drains it and ends. Tasks are never cancelled here.
  sender.release();
  // Only when not even one worker could be started: the tasks left run here.
  runtime.finish();
  writer.wait();
  return {};
}

}  // namespace tamrix
