// Slot<T>: a value shared between tasks, moved in and out under its own lock.
#pragma once

#include <mutex>
#include <utility>

namespace tamrix {

// Holds one T behind a mutex. The only operations move a value in or out, so the lock is held
// for a move and never across a suspension point: a coroutine can't keep the value borrowed
// while it waits. Safe to use from any number of threads at once. Neither copyable nor movable.
template <typename T>
class Slot {
 public:
  Slot() = default;
  explicit Slot(T value) : value_(std::move(value)) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  // Moves the held value out, leaving a value-initialised T in its place.
  T take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, T{});
  }

  // Puts `value` in and returns the value held before.
  T exchange(T value) {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::move(value));
  }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace tamrix
