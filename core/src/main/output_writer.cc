// The output writer's loop: gather what is queued, write it, repeat until the queue closes.
#include "main/output_writer.h"

#include <string.h>

#include <system_error>
#include <vector>

#include "base/wipe.h"
#include "sys/fd_io.h"

namespace tamrix {
namespace {

// Replies that arrive together are gathered into one write of up to about this many bytes: one
// system call per reply would cap throughput long before the pipe does. A chunk of many lines
// (a batch of requests answered together) is written from where it lies instead of being
// copied. Order is kept, and each line still leaves whole with its "\n" before the next begins.
constexpr std::size_t kBatchBytes = std::size_t{64} * 1024;
constexpr std::size_t kCopiedBytes = std::size_t{4} * 1024;

void write_loop(OutputReceiver receiver, int fd) {
  std::vector<OutputChunk> chunks;
  // Room for the largest batch up front: a line joins only a batch under kBatchBytes and is
  // shorter than kCopiedBytes, so the buffer never moves, and no reallocation leaves a copy of a
  // secret line behind.
  std::string batch;
  batch.reserve(kBatchBytes + kCopiedBytes + 1);
  // The batch holds a line with a secret, so it is zeroed once written.
  bool batch_secret = false;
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
    for (OutputChunk& chunk : chunks) {
      if (chunk.secret) wipe(chunk.text);
    }
  };
  while (receiver.receive(chunks)) {
    for (OutputChunk& chunk : chunks) {
      std::string& text = chunk.text;
      // A single line comes without its terminator.
      const bool terminated = !text.empty() && text.back() == '\n';
      if (text.size() >= kCopiedBytes) {
        const bool written = flush() && sys::write_all(fd, text).has_value() &&
                             (terminated || sys::write_all(fd, "\n").has_value());
        if (chunk.secret) wipe(text);
        // Destroying the receiver here drops what is left and ends every later send.
        if (!written) return drop();
        continue;
      }
      batch += text;
      if (!terminated) batch += '\n';
      if (chunk.secret) {
        wipe(text);
        batch_secret = true;
      }
      if (batch.size() >= kBatchBytes && !flush()) return drop();
    }
    chunks.clear();
    if (!flush()) return;
  }
}

}  // namespace

Result<OutputWriter, std::string> OutputWriter::start(OutputReceiver receiver, int fd) {
  try {
    return OutputWriter(std::thread(write_loop, std::move(receiver), fd));
  } catch (const std::system_error& error) {
    return unexpected(std::string(error.what()));
  }
}

OutputWriter::~OutputWriter() { wait(); }

void OutputWriter::wait() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

}  // namespace tamrix
