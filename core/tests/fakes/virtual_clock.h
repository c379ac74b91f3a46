// VirtualClock: a WaitClock whose time moves only when a test's run has nothing left to do.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>

#include "account/wait_clock.h"

namespace tamrix::fakes {

using account::LoginClock;

// Time stands still while anything is ready to run; run_until() then jumps it to the earliest
// time a timer waits for. A rule about minutes is thus run through the real coroutines in
// microseconds, and the times they see are exact. For one io_context run by the test's own
// thread: the clock and its timers are not thread-safe.
class VirtualClock final : public account::WaitClock {
 public:
  // Far from both ends of the clock's range, so that sums and differences stay in it.
  static constexpr LoginClock::time_point kStart = LoginClock::time_point(std::chrono::hours(1000));

  VirtualClock();

  LoginClock::time_point now() const override;
  std::unique_ptr<account::WaitTimer> make_timer(
      const asio::any_io_executor& executor) const override;

  // Runs `context` until `done()` holds. Whenever nothing is ready to run, the time moves on to
  // the earliest time a timer waits for, and every timer due then wakes, in the order it began
  // waiting. Returns done(): false when the run is stuck, with nothing ready and no timer armed,
  // or spins, running handler after handler without ever settling.
  bool run_until(asio::io_context& context, const std::function<bool()>& done);

  // How many timers wait now.
  std::size_t armed() const;

 private:
  struct Shared;
  class Timer;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tamrix::fakes
