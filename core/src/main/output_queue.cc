// The output queue: a lock-free stack of sent lines, reversed by the receiver into send order.
#include "main/output_queue.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/wipe.h"

namespace tamrix {
namespace detail {

struct OutputNode {
  OutputChunk chunk;
  OutputNode* next = nullptr;
};

namespace {

void free_nodes(OutputNode* node) {
  while (node != nullptr) {
    if (node->chunk.secret) wipe(node->chunk.text);
    delete std::exchange(node, node->next);
  }
}

}  // namespace

// Request tasks on every worker send at once, and a mutex around the queue was the most
// contended lock of the service: sending is therefore a compare-and-swap on the head of a
// stack, and the receiver takes the whole stack with one exchange and reverses it.
struct OutputQueueShared {
  ~OutputQueueShared() { free_nodes(head.load(std::memory_order_acquire)); }

  // Newest first.
  std::atomic<OutputNode*> head{nullptr};
  std::atomic<std::size_t> senders{1};
  std::atomic<bool> receiver_gone{false};
  // Set by the receiver just before it blocks; a sender that finds it set clears it and wakes
  // the receiver. Both sides store, then load the other's flag, sequentially consistent, so one
  // of them is sure to see the other: no wake-up is lost, and none is spent on a busy receiver.
  std::atomic<bool> receiver_sleeping{false};
  // The receiver sleeps on these, and only senders that found it asleep take the mutex. Not
  // atomic<bool>::wait: libstdc++ spins and yields the processor a dozen times before it
  // sleeps, and the writer, with nothing left to write after each reply, spent that on every
  // one, in processor time taken from the workers and the helpers they start.
  std::mutex sleep_mutex;
  std::condition_variable wake;
  // Buffers of written chunks, for senders to fill again. A batch's replies fill a buffer of a
  // hundred kilobytes or more, which the allocator maps and unmaps on its own: freed by the
  // writer, each cost an unmapping, and with it a flush of the address translations of every
  // processor running a worker, the writer's main cost by far. A writer slowed by that let
  // replies pile up by megabytes while input came fast.
  std::mutex kept_mutex;
  std::vector<std::string> kept;
};

}  // namespace detail

namespace {

void wake_receiver(detail::OutputQueueShared& shared) {
  if (shared.receiver_sleeping.load() && shared.receiver_sleeping.exchange(false)) {
    // Taking the mutex orders the cleared flag before the receiver's check under it: either the
    // receiver has not checked yet and will not sleep, or it sleeps already and is notified.
    { const std::lock_guard lock(shared.sleep_mutex); }
    shared.wake.notify_one();
  }
}

void drop_sender(detail::OutputQueueShared& shared) {
  if (shared.senders.fetch_sub(1) == 1) {
    wake_receiver(shared);
  }
}

}  // namespace

OutputSender::OutputSender(std::shared_ptr<detail::OutputQueueShared> shared)
    : shared_(std::move(shared)) {}

OutputSender& OutputSender::operator=(OutputSender&& other) noexcept {
  if (this != &other) {
    release();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

OutputSender::~OutputSender() { release(); }

void OutputSender::release() {
  if (shared_) {
    drop_sender(*shared_);
    shared_.reset();
  }
}

void OutputSender::send(std::string line) const { push(std::move(line), false); }

void OutputSender::send_secret(std::string line) const { push(std::move(line), true); }

void OutputSender::send_lines(std::string lines) const { push(std::move(lines), false); }

void OutputSender::push(std::string text, bool secret) const {
  if (shared_->receiver_gone.load(std::memory_order_acquire)) {
    if (secret) wipe(text);
    return;
  }
  auto* node = new detail::OutputNode{OutputChunk{std::move(text), secret}};
  node->next = shared_->head.load(std::memory_order_relaxed);
  while (!shared_->head.compare_exchange_weak(node->next, node)) {
  }
  wake_receiver(*shared_);
}

namespace {

// How many written buffers are kept at most: enough for the backlog a writer kept off a processor
// for a few milliseconds leaves behind, with every worker filling one meanwhile. A buffer that
// finds the list full is freed, and unmapped with it, which slows the writer in turn: with 15
// workers, a cap of 32 left 5 of 31 runs of a fast client above 16 MB of peak memory, 64 left 1.
constexpr std::size_t kKeptBuffers = 64;
// A buffer shorter than this is not worth keeping, and one longer is kept by no one: a very long
// line's reply goes back to the allocator.
constexpr std::size_t kKeptMin = std::size_t{4} * 1024;
constexpr std::size_t kKeptMax = std::size_t{1024} * 1024;

}  // namespace

std::string OutputSender::take_buffer() const {
  const std::lock_guard lock(shared_->kept_mutex);
  if (shared_->kept.empty()) return {};
  std::string buffer = std::move(shared_->kept.back());
  shared_->kept.pop_back();
  return buffer;
}

OutputSender OutputSender::clone() const {
  shared_->senders.fetch_add(1, std::memory_order_relaxed);
  return OutputSender(shared_);
}

OutputReceiver::OutputReceiver(std::shared_ptr<detail::OutputQueueShared> shared)
    : shared_(std::move(shared)) {}

OutputReceiver& OutputReceiver::operator=(OutputReceiver&& other) noexcept {
  if (this != &other) {
    release();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

OutputReceiver::~OutputReceiver() { release(); }

void OutputReceiver::release() {
  if (!shared_) {
    return;
  }
  shared_->receiver_gone.store(true, std::memory_order_release);
  // A sender that tested the flag just before it was set may still push a line; it is freed
  // with the queue.
  detail::free_nodes(shared_->head.exchange(nullptr));
  shared_.reset();
}

namespace {

// Moves what `shared` holds to `chunks` in send order; false when it held nothing.
bool take_all(detail::OutputQueueShared& shared, std::vector<OutputChunk>& chunks) {
  detail::OutputNode* taken = shared.head.exchange(nullptr);
  if (taken == nullptr) return false;
  // Newest first: reversing gives the order in which the lines were sent.
  detail::OutputNode* ordered = nullptr;
  while (taken != nullptr) {
    detail::OutputNode* next = taken->next;
    taken->next = ordered;
    ordered = taken;
    taken = next;
  }
  while (ordered != nullptr) {
    chunks.push_back(std::move(ordered->chunk));
    delete std::exchange(ordered, ordered->next);
  }
  return true;
}

}  // namespace

void OutputReceiver::give_back(std::string buffer) {
  if (!shared_ || buffer.capacity() < kKeptMin || buffer.capacity() > kKeptMax) return;
  buffer.clear();
  const std::lock_guard lock(shared_->kept_mutex);
  if (shared_->kept.size() < kKeptBuffers) shared_->kept.push_back(std::move(buffer));
}

void OutputReceiver::try_receive(std::vector<OutputChunk>& chunks) { take_all(*shared_, chunks); }

bool OutputReceiver::receive(std::vector<OutputChunk>& chunks) {
  for (;;) {
    if (take_all(*shared_, chunks)) return true;
    if (shared_->senders.load() == 0) {
      // Every line sent before the last sender went was pushed before the count dropped.
      if (shared_->head.load() == nullptr) {
        return false;
      }
      continue;
    }
    shared_->receiver_sleeping.store(true);
    if (shared_->head.load() != nullptr || shared_->senders.load() == 0) {
      shared_->receiver_sleeping.store(false);
      continue;
    }
    std::unique_lock lock(shared_->sleep_mutex);
    shared_->wake.wait(lock, [&] { return !shared_->receiver_sleeping.load(); });
  }
}

std::pair<OutputSender, OutputReceiver> make_output_queue() {
  auto shared = std::make_shared<detail::OutputQueueShared>();
  return {OutputSender(shared), OutputReceiver(shared)};
}

}  // namespace tamrix
