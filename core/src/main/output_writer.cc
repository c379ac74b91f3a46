// The output writer's loop: gather what is queued, write it, repeat until the queue closes.
#include "main/output_writer.h"

#include <string.h>

#include <system_error>
#include <utility>
#include <vector>

#include "base/wipe.h"
#include "sys/fd_io.h"
#include "sys/short_turns.h"

namespace tamrix {
namespace {

// Replies that arrive together are gathered into one write of up to about this many bytes: one
// system call per reply would cap throughput long before the pipe does. A chunk of many lines
// (a batch of requests answered together) is written from where it lies instead of being
// copied. Order is kept, and each line still leaves whole with its "\n" before the next begins.
constexpr std::size_t kBatchBytes = std::size_t{64} * 1024;
constexpr std::size_t kCopiedBytes = std::size_t{4} * 1024;
// What begin() writes on its caller's thread at most: no more than the smallest pipe holds, so
// that the first write of a session, into an empty pipe, never waits for its reader. Were it to
// wait, the reading thread could block on a client that reads no reply before it has written
// every request.
constexpr std::size_t kWrittenAtBegin = 4096;

}  // namespace

// What the writer works with, on one thread at a time.
struct OutputWriterState {
  OutputWriterState(OutputReceiver receiver_in, int fd_in)
      : receiver(std::move(receiver_in)), fd(fd_in) {}

  // Writes `in_hand` and clears it; false once a write has failed, every line left zeroed as
  // needed.
  bool write(std::vector<OutputChunk>& in_hand);
  // Until the queue closes or a write fails.
  void loop();

  OutputReceiver receiver;
  int fd;
  // Received and not yet written: what begin() found too long to write itself.
  std::vector<OutputChunk> chunks;
  std::string batch;
  // The batch holds a line with a secret, so it is zeroed once written.
  bool batch_secret = false;
};

bool OutputWriterState::write(std::vector<OutputChunk>& in_hand) {
  if (batch.capacity() == 0) {
    // Room for the largest batch up front: a line joins only a batch under kBatchBytes and is
    // shorter than kCopiedBytes, so the buffer never moves, and no reallocation leaves a copy of
    // a secret line behind.
    batch.reserve(kBatchBytes + kCopiedBytes + 1);
  }
  const auto flush = [&] {
    if (batch.empty()) return true;
    const bool written = sys::write_all(fd, batch).has_value();
    if (batch_secret) ::explicit_bzero(batch.data(), batch.size());
    batch.clear();
    batch_secret = false;
    return written;
  };
  // Lines with a secret that a failed write leaves unwritten are zeroed all the same.
  const auto drop = [&] {
    if (batch_secret) ::explicit_bzero(batch.data(), batch.size());
    for (OutputChunk& chunk : in_hand) {
      if (chunk.secret) wipe(chunk.text);
    }
    in_hand.clear();
    // Dropping the receiving end discards what is left and ends every later send.
    receiver.release();
    return false;
  };
  for (OutputChunk& chunk : in_hand) {
    std::string& text = chunk.text;
    // A single line comes without its terminator.
    const bool terminated = !text.empty() && text.back() == '\n';
    if (text.size() >= kCopiedBytes) {
      const bool written = flush() && sys::write_all(fd, text).has_value() &&
                           (terminated || sys::write_all(fd, "\n").has_value());
      if (chunk.secret) wipe(text);
      if (!written) return drop();
      if (!chunk.secret) receiver.give_back(std::move(text));
      continue;
    }
    batch += text;
    if (!terminated) batch += '\n';
    if (chunk.secret) {
      wipe(text);
      batch_secret = true;
    } else {
      receiver.give_back(std::move(text));
    }
    if (batch.size() >= kBatchBytes && !flush()) return drop();
  }
  in_hand.clear();
  if (!flush()) return drop();
  return true;
}

void OutputWriterState::loop() {
  // The writer sleeps whenever it has written everything and works briefly when woken. With
  // the system's turns, a writer woken while every processor runs a worker waited for a worker's
  // turn to end, milliseconds at a time, and replies piled up meanwhile: with all processors
  // busy answering a fast client, that was a median of 3 MB more peak memory. Short turns let it
  // run at once; where the system has no such request it runs as before.
  static_cast<void>(sys::prefer_short_turns());
  if (!write(chunks)) return;
  while (receiver.receive(chunks)) {
    if (!write(chunks)) return;
  }
}

OutputWriter::OutputWriter(OutputReceiver receiver, int fd)
    : state_(std::make_unique<OutputWriterState>(std::move(receiver), fd)) {}

void OutputWriter::begin() {
  if (std::exchange(begun_, true)) return;
  OutputWriterState& state = *state_;
  state.receiver.try_receive(state.chunks);
  std::size_t queued = 0;
  for (const OutputChunk& chunk : state.chunks) queued += chunk.text.size() + 1;
  if (!state.chunks.empty() && queued <= kWrittenAtBegin && !state.write(state.chunks)) {
    // The write failed: the writer has stopped, and there is nothing left for a thread to do.
    ended_ = true;
    return;
  }
  try {
    thread_ = std::thread([&state] { state.loop(); });
  } catch (const std::system_error&) {
    // wait() writes the rest.
  }
}

OutputWriter::~OutputWriter() { wait(); }

void OutputWriter::wait() {
  if (state_ == nullptr || ended_) return;  // moved from, or over
  begun_ = true;
  if (thread_.joinable()) {
    thread_.join();
  } else {
    state_->loop();
  }
  ended_ = true;
}

}  // namespace tamrix
