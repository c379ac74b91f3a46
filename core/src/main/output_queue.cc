// The output queue: a mutex-guarded list of lines, a count of senders and a condition variable.
#include "main/output_queue.h"

#include <condition_variable>
#include <mutex>

namespace tamrix {
namespace detail {

struct OutputQueueShared {
  std::mutex mutex;
  std::condition_variable ready;
  // Guarded by mutex.
  std::vector<std::string> lines;
  std::size_t senders = 1;
  bool receiver_gone = false;
  bool receiver_waiting = false;
};

}  // namespace detail

namespace {

void drop_sender(detail::OutputQueueShared& shared) {
  std::unique_lock lock(shared.mutex);
  if (--shared.senders == 0 && shared.receiver_waiting) {
    lock.unlock();
    shared.ready.notify_one();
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

void OutputSender::send(std::string line) const {
  std::unique_lock lock(shared_->mutex);
  if (shared_->receiver_gone) {
    return;
  }
  shared_->lines.push_back(std::move(line));
  // Only a waiting receiver needs waking; while it is busy writing it collects the new line on
  // its next receive, which spares a wake-up for each line under a steady stream of replies.
  if (shared_->receiver_waiting) {
    shared_->receiver_waiting = false;
    lock.unlock();
    shared_->ready.notify_one();
  }
}

OutputSender OutputSender::clone() const {
  {
    std::lock_guard lock(shared_->mutex);
    ++shared_->senders;
  }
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
  std::vector<std::string> dropped;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->receiver_gone = true;
    dropped.swap(shared_->lines);
  }
  // The dropped lines are freed here, outside the lock.
  shared_.reset();
}

bool OutputReceiver::receive(std::vector<std::string>& lines) {
  std::unique_lock lock(shared_->mutex);
  while (shared_->lines.empty() && shared_->senders > 0) {
    shared_->receiver_waiting = true;
    shared_->ready.wait(lock);
  }
  shared_->receiver_waiting = false;
  if (shared_->lines.empty()) {
    return false;
  }
  if (lines.empty()) {
    lines.swap(shared_->lines);
  } else {
    for (std::string& line : shared_->lines) {
      lines.push_back(std::move(line));
    }
    shared_->lines.clear();
  }
  return true;
}

std::pair<OutputSender, OutputReceiver> make_output_queue() {
  auto shared = std::make_shared<detail::OutputQueueShared>();
  return {OutputSender(shared), OutputReceiver(shared)};
}

}  // namespace tamrix
