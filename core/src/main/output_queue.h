// The output queue: reply lines from any number of request tasks to the one output writer.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tamrix {

namespace detail {
struct OutputQueueShared;
}

// What the receiver gets: a reply line as it was sent, or several lines sent together, and
// whether it holds a secret.
struct OutputChunk {
  std::string text;
  // The text carries the access token: whoever lets it go zeroes its buffer first.
  bool secret = false;
};

// One producer's handle on the queue. Move-only; clone() makes another sender. The queue closes
// when the last sender is destroyed. Every member may be called from any thread.
class OutputSender {
 public:
  OutputSender(OutputSender&&) noexcept = default;
  OutputSender& operator=(OutputSender&& other) noexcept;
  OutputSender(const OutputSender&) = delete;
  OutputSender& operator=(const OutputSender&) = delete;
  ~OutputSender();

  // Adds one reply line (without terminator). Never waits for room; if the receiving end is gone
  // the line is discarded without notice.
  void send(std::string line) const;
  // Adds one reply line that holds a secret: the queue and the writer zero its buffer, and the
  // writer every buffer it copies the line into, before they let go of it. Same rules as send(),
  // except that a discarded line is zeroed too.
  void send_secret(std::string line) const;
  // Adds several reply lines at once, each already ended by "\n", to be received together in
  // their order, as one element. Same rules as send().
  void send_lines(std::string lines) const;
  // An empty buffer for the lines of a send_lines(): one whose lines the writer has written and
  // given back, its room kept, when there is one; else a new one.
  std::string take_buffer() const;
  // A further sender on the same queue.
  OutputSender clone() const;
  // Lets go of this sender now, as destruction would.
  void release();

 private:
  friend std::pair<OutputSender, class OutputReceiver> make_output_queue();
  explicit OutputSender(std::shared_ptr<detail::OutputQueueShared> shared);
  void push(std::string text, bool secret) const;

  std::shared_ptr<detail::OutputQueueShared> shared_;
};

// The one consuming end. Move-only; destroying it (or calling release) drops every line still
// queued, and every later send discards its line.
class OutputReceiver {
 public:
  OutputReceiver(OutputReceiver&&) noexcept = default;
  OutputReceiver& operator=(OutputReceiver&& other) noexcept;
  OutputReceiver(const OutputReceiver&) = delete;
  OutputReceiver& operator=(const OutputReceiver&) = delete;
  ~OutputReceiver();

  // Blocks the calling thread until at least one line is queued or the queue is closed, then
  // appends everything queued to `chunks` in the order it was sent: a line given to send() or
  // send_secret() as it was given, without terminator, and what send_lines() was given as one
  // element that ends with "\n". A reply line, being compact JSON, never holds a line feed, so
  // the last byte tells the two apart. Returns false, appending nothing, once the queue is
  // closed and everything sent before has been received.
  bool receive(std::vector<OutputChunk>& chunks);
  // Appends what is queued now, as receive() does, without waiting; nothing when nothing is.
  void try_receive(std::vector<OutputChunk>& chunks);
  // Takes back the buffer of a chunk that has been written, for take_buffer() to hand out
  // again. Only a few are kept, and none of a very long chunk; the rest are freed here. Not for
  // a chunk that held a secret.
  void give_back(std::string buffer);
  // Gives up the receiving end now, as destruction would.
  void release();

 private:
  friend std::pair<OutputSender, OutputReceiver> make_output_queue();
  explicit OutputReceiver(std::shared_ptr<detail::OutputQueueShared> shared);

  std::shared_ptr<detail::OutputQueueShared> shared_;
};

// A new, open queue with its first sender and its receiving end.
std::pair<OutputSender, OutputReceiver> make_output_queue();

}  // namespace tamrix
