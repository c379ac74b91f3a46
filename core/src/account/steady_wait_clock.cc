// The monotonic clock and its timers.
#include "account/steady_wait_clock.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <type_traits>

namespace tamrix::account {
namespace {

static_assert(std::is_same_v<LoginClock, asio::steady_timer::clock_type>);

class SteadyWaitTimer final : public WaitTimer {
 public:
  explicit SteadyWaitTimer(const asio::any_io_executor& executor) : timer_(executor) {}

  LoginClock::time_point now() const override { return LoginClock::now(); }

  asio::awaitable<void> wait_until(LoginClock::time_point until) override {
    timer_.expires_at(until);
    // Expiry and cancel() end the wait alike; the caller looks at the clock to tell which.
    auto [error] = co_await timer_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    static_cast<void>(error);
  }

  void cancel() override { timer_.cancel(); }

 private:
  asio::steady_timer timer_;
};

}  // namespace

LoginClock::time_point SteadyWaitClock::now() const { return LoginClock::now(); }

std::unique_ptr<WaitTimer> SteadyWaitClock::make_timer(
    const asio::any_io_executor& executor) const {
  return std::make_unique<SteadyWaitTimer>(executor);
}

}  // namespace tamrix::account
