// RequestLog: what a fake server has seen, shared between its threads and the test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace tamrix::fakes {

// A list that server threads append to and tests read or wait on. All members are thread-safe.
template <typename T>
class RequestLog {
 public:
  void add(T entry) {
    {
      std::lock_guard lock(mutex_);
      entries_.push_back(std::move(entry));
    }
    changed_.notify_all();
  }

  // A copy of everything so far, in arrival order.
  std::vector<T> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

  // True once at least `count` entries are there; false if `timeout` passes first.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return entries_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<T> entries_;
};

}  // namespace tamrix::fakes
