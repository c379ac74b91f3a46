// The output writer: the one writer of standard output, on a thread of its own.
#pragma once

#include <string>
#include <thread>

#include "base/result.h"
#include "main/output_queue.h"

namespace tamrix {

// Writes every line received from the queue to a descriptor, each followed by "\n", in the
// order received. Runs on its own thread so that a slow or blocked reader of the output never
// holds up a worker. The first failed write stops it for good: it drops the lines in hand and
// releases the receiving end, so that later replies are discarded as they are sent.
class OutputWriter {
 public:
  // Starts the writer on `fd`, which must stay open until wait() returns. Fails with the reason
  // when no thread can be started.
  static Result<OutputWriter, std::string> start(OutputReceiver receiver, int fd);

  OutputWriter(OutputWriter&&) noexcept = default;
  OutputWriter& operator=(OutputWriter&&) = delete;
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;
  // Waits for the writer, as wait() does.
  ~OutputWriter();

  // Blocks until the writer has ended: the queue closed and every line written, or a write failed.
  void wait();

 private:
  explicit OutputWriter(std::thread thread) : thread_(std::move(thread)) {}

  std::thread thread_;
};

}  // namespace tamrix
