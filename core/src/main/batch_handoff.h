// BatchHandoff: work passed straight from the reading thread to a worker that waits for it.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

#include "base/spin_pause.h"

namespace tamrix {

// Waking a sleeping thread costs the thread that wakes it microseconds (on a virtual machine an
// exit to the host, to send the processor its interrupt), and the reading thread, the one serial
// step on the way in, paid that once per batch it posted. Instead, a worker that has answered a
// batch may wait a moment for the next one, spinning, and the reader hands that batch to it
// directly: no post, no wake-up. One worker waits at a time; the others go back to the pool and
// sleep as before, so the processor time spent waiting is never more than one thread's.
//
// `Item` is what is handed over, movable. Safe for any number of threads giving and waiting.
template <typename Item>
class BatchHandoff {
 public:
  using Clock = std::chrono::steady_clock;

  // `wait` is how long a worker waits for the next item. Zero: no worker ever waits, and every
  // give is declined at the cost of one load.
  explicit BatchHandoff(std::chrono::nanoseconds wait) : wait_(wait) {}

  BatchHandoff(const BatchHandoff&) = delete;
  BatchHandoff& operator=(const BatchHandoff&) = delete;

  // Hands `item` to the worker waiting in wait_for_next, if one waits with nothing handed to it
  // yet. Otherwise returns the item unchanged, for the caller to start another way: nothing
  // given is ever lost or kept.
  std::optional<Item> give(Item item) {
    // A worker that starts waiting just after this load misses this item, which is then started
    // as any other; one that stops waiting meanwhile is caught below, under the lock.
    if (!waiting_.load(std::memory_order_relaxed)) return item;
    const std::lock_guard lock(mutex_);
    if (!waiting_.load(std::memory_order_relaxed) || slot_.has_value()) return item;
    slot_.emplace(std::move(item));
    filled_.store(true, std::memory_order_release);
    return std::nullopt;
  }

  // Whether a worker waits in wait_for_next now: a snapshot, stale as soon as it is read.
  bool waiting() const { return waiting_.load(std::memory_order_relaxed); }

  // To be called by a worker that has just finished an item: waits up to the handoff's wait for
  // the next one to be given, and returns it. Nothing at once when another worker is already
  // waiting or the wait is zero; nothing when the wait ends with no item.
  std::optional<Item> wait_for_next() {
    if (wait_.count() == 0) return std::nullopt;
    {
      const std::lock_guard lock(mutex_);
      if (waiting_.load(std::memory_order_relaxed)) return std::nullopt;
      waiting_.store(true, std::memory_order_relaxed);
    }
    const Clock::time_point until = Clock::now() + wait_;
    // The clock is read only every so many pauses: a read costs more than the pause.
    for (unsigned spins = 1; !filled_.load(std::memory_order_acquire); ++spins) {
      spin_pause();
      if (spins % kSpinsPerClockRead == 0 && Clock::now() >= until) break;
    }
    // An item given after the loop gave up, before this lock, is taken here all the same.
    const std::lock_guard lock(mutex_);
    waiting_.store(false, std::memory_order_relaxed);
    filled_.store(false, std::memory_order_relaxed);
    std::optional<Item> next = std::move(slot_);
    slot_.reset();
    return next;
  }

 private:
  static constexpr unsigned kSpinsPerClockRead = 64;

  const std::chrono::nanoseconds wait_;
  std::mutex mutex_;
  // Whether a worker waits; written only under the mutex, read without it as a hint.
  std::atomic<bool> waiting_{false};
  // Whether slot_ holds an item, for the waiting worker to see without the mutex.
  std::atomic<bool> filled_{false};
  std::optional<Item> slot_;
};

}  // namespace tamrix
