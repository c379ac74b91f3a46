// The output writer's loop: gather what is queued, write it, repeat until the queue closes.
#include "main/output_writer.h"

#include <system_error>
#include <vector>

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
  std::vector<std::string> chunks;
  std::string batch;
  const auto flush = [&] {
    if (batch.empty()) return true;
    const bool written = sys::write_all(fd, batch).has_value();
    batch.clear();
    return written;
  };
  while (receiver.receive(chunks)) {
    for (const std::string& chunk : chunks) {
      // A single line comes without its terminator.
      const bool terminated = !chunk.empty() && chunk.back() == '\n';
      if (chunk.size() >= kCopiedBytes) {
        if (!flush() || !sys::write_all(fd, chunk).has_value() ||
            (!terminated && !sys::write_all(fd, "\n").has_value())) {
          return;  // Destroying the receiver here drops what is left and ends every later send.
        }
        continue;
      }
      batch += chunk;
      if (!terminated) batch += '\n';
      if (batch.size() >= kBatchBytes && !flush()) return;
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
