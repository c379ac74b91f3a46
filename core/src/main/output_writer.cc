// The output writer's loop: gather what is queued, write it, repeat until the queue closes.
#include "main/output_writer.h"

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

// Writes a line that holds a secret on its own, after what the batch holds, and zeroes every
// buffer that held it. False when a write failed.
bool write_secret(int fd, std::string& line) {
  // The line's buffer usually has room for the terminator, which then leaves in the same write.
  bool written = true;
  if (line.size() < line.capacity()) {
    line += '\n';
    written = sys::write_all(fd, line).has_value();
  } else {
    written = sys::write_all(fd, line).has_value() && sys::write_all(fd, "\n").has_value();
  }
  wipe(line);
  return written;
}

void write_loop(OutputReceiver receiver, int fd) {
  std::vector<OutputChunk> chunks;
  std::string batch;
  const auto flush = [&] {
    if (batch.empty()) return true;
    const bool written = sys::write_all(fd, batch).has_value();
    batch.clear();
    return written;
  };
  // Lines with a secret that a failed write leaves unwritten are zeroed all the same.
  const auto drop = [&] {
    for (OutputChunk& chunk : chunks) {
      if (chunk.secret) wipe(chunk.text);
    }
  };
  while (receiver.receive(chunks)) {
    for (OutputChunk& chunk : chunks) {
      const std::string& text = chunk.text;
      if (chunk.secret) {
        if (!flush() || !write_secret(fd, chunk.text)) return drop();
        continue;
      }
      // A single line comes without its terminator.
      const bool terminated = !text.empty() && text.back() == '\n';
      if (text.size() >= kCopiedBytes) {
        if (!flush() || !sys::write_all(fd, text).has_value() ||
            (!terminated && !sys::write_all(fd, "\n").has_value())) {
          // Destroying the receiver here drops what is left and ends every later send.
          return drop();
        }
        continue;
      }
      batch += text;
      if (!terminated) batch += '\n';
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
