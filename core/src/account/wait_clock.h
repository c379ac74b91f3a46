// WaitClock: the clock that the sign-in wait reads and its timers, handed in so that a test can
// run the wait in virtual time.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <memory>

#include "account_rules/login_durations.h"

namespace tamrix::account {

// One waiter on a WaitClock. One wait at a time; wait_until() and cancel() are called from one
// strand (the owner's), never from two threads at once. The timer may outlive its clock.
class WaitTimer {
 public:
  virtual ~WaitTimer() = default;

  // The clock's time now.
  virtual LoginClock::time_point now() const = 0;

  // Completes once the clock has reached `until`, or earlier once cancel() is called while it
  // waits; at once when `until` has already passed. The caller looks at the clock to tell which.
  virtual asio::awaitable<void> wait_until(LoginClock::time_point until) = 0;

  // Ends the wait in progress, if any; a later wait is not affected.
  virtual void cancel() = 0;
};

// The product's clock is the monotonic clock (SteadyWaitClock); tests hand in a virtual one.
// Safe for concurrent use.
class WaitClock {
 public:
  virtual ~WaitClock() = default;

  virtual LoginClock::time_point now() const = 0;

  // A new timer on this clock whose waits resume on `executor`.
  virtual std::unique_ptr<WaitTimer> make_timer(const asio::any_io_executor& executor) const = 0;
};

}  // namespace tamrix::account
