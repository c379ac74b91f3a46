// The output writer's loop: gather what is queued, write it, repeat until the queue closes.
#include "main/output_writer.h"

#include <system_error>
#include <vector>

#include "sys/fd_io.h"

namespace tamrix {
namespace {

// Lines that arrive together are gathered into one write of up to about this many bytes: one
// system call per line would cap throughput long before the pipe does. Order is kept, and each
// line still leaves whole with its "\n" before the next one begins.
constexpr std::size_t kBatchBytes = std::size_t{64} * 1024;

void write_loop(OutputReceiver receiver, int fd) {
  std::vector<std::string> lines;
  std::string batch;
  while (receiver.receive(lines)) {
    for (const std::string& line : lines) {
      batch += line;
      batch += '\n';
      if (batch.size() >= kBatchBytes) {
        if (!sys::write_all(fd, batch).has_value()) {
          return;  // Destroying the receiver here drops what is left and ends every later send.
        }
        batch.clear();
      }
    }
    lines.clear();
    if (!batch.empty()) {
      if (!sys::write_all(fd, batch).has_value()) {
        return;
      }
      batch.clear();
    }
    // A batch that once held a very long line would keep its memory for the rest of the run.
    if (batch.capacity() > 4 * kBatchBytes) {
      std::string().swap(batch);
    }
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
