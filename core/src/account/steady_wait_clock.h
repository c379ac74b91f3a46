// SteadyWaitClock: the monotonic clock as a WaitClock, with Asio's steady timers.
#pragma once

#include <asio/any_io_executor.hpp>
#include <memory>

#include "account/wait_clock.h"

namespace tamrix::account {

// Stateless: any number of waits may share one, and its timers need nothing of it.
class SteadyWaitClock final : public WaitClock {
 public:
  LoginClock::time_point now() const override;
  std::unique_ptr<WaitTimer> make_timer(const asio::any_io_executor& executor) const override;
};

}  // namespace tamrix::account
