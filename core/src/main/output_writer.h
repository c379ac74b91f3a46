// The output writer: the one writer of standard output, on a thread of its own.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "main/output_queue.h"

namespace tamrix {

struct OutputWriterState;

// Writes every line received from the queue to a descriptor, each followed by "\n", in the
// order received. Runs on its own thread so that a slow or blocked reader of the output never
// holds up a worker. The first failed write stops it for good: it drops the lines in hand and
// releases the receiving end, so that later replies are discarded as they are sent.
//
// The thread is started by begin(), not at construction: a session's first reply is written by
// the thread that calls begin() when it is short and already queued, which saves that reply a
// wake-up of the writer and the process a thread before its first read. One thread writes at a
// time, in the order received: the caller of begin() until it starts the thread, then the
// thread alone.
class OutputWriter {
 public:
  // A writer for `fd`, which must stay open until wait() returns. Starts no thread.
  OutputWriter(OutputReceiver receiver, int fd);

  OutputWriter(OutputWriter&&) noexcept = default;
  OutputWriter& operator=(OutputWriter&&) = delete;
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;
  // Waits for the writer, as wait() does.
  ~OutputWriter();

  // Writes here what is queued now if it is short (never more than a pipe takes at once, so the
  // write does not wait for the reader of an empty pipe), then starts the writer's thread for
  // the rest. Does nothing after the first call. When no thread can be started, wait() writes
  // the rest instead.
  void begin();
  // Blocks until the writer has ended: the queue closed and every line written, or a write
  // failed. Without a thread (begin() not called, or refused one) it writes them here.
  void wait();

 private:
  std::unique_ptr<OutputWriterState> state_;
  bool begun_ = false;
  // The writer has stopped: the queue closed and drained, or a write failed.
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace tamrix
