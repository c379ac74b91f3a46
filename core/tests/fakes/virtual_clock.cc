// The virtual clock and its driver.
#include "fakes/virtual_clock.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <optional>

namespace tamrix::fakes {

struct VirtualClock::Shared {
  LoginClock::time_point now = kStart;
  // Each waiting timer under the time it waits for; equal times keep the order of arrival.
  std::multimap<LoginClock::time_point, Timer*> armed;
};

// Parks its waiter on an Asio timer that never expires by itself: the clock cancels it when the
// time comes, and so does cancel().
class VirtualClock::Timer final : public account::WaitTimer {
 public:
  Timer(std::shared_ptr<Shared> shared, const asio::any_io_executor& executor)
      : shared_(std::move(shared)), parked_(executor) {}

  ~Timer() override {
    if (entry_.has_value()) shared_->armed.erase(*entry_);
  }

  LoginClock::time_point now() const override { return shared_->now; }

  asio::awaitable<void> wait_until(LoginClock::time_point until) override {
    // As with Asio's timers, a time already past still completes through the executor, never
    // inline: a caller that waits in a loop then yields, and its spinning shows.
    if (shared_->now >= until) {
      co_await asio::post(parked_.get_executor(), asio::use_awaitable);
      co_return;
    }
    parked_.expires_at(asio::steady_timer::time_point::max());
    entry_ = shared_->armed.emplace(until, this);
    auto [error] = co_await parked_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    static_cast<void>(error);
    shared_->armed.erase(*entry_);
    entry_.reset();
  }

  void cancel() override { parked_.cancel(); }

 private:
  std::shared_ptr<Shared> shared_;
  asio::steady_timer parked_;
  std::optional<std::multimap<LoginClock::time_point, Timer*>::iterator> entry_;
};

VirtualClock::VirtualClock() : shared_(std::make_shared<Shared>()) {}

LoginClock::time_point VirtualClock::now() const { return shared_->now; }

std::unique_ptr<account::WaitTimer> VirtualClock::make_timer(
    const asio::any_io_executor& executor) const {
  return std::make_unique<Timer>(shared_, executor);
}

std::size_t VirtualClock::armed() const { return shared_->armed.size(); }

bool VirtualClock::run_until(asio::io_context& context, const std::function<bool()>& done) {
  // Far more than any test's run takes: past it, the run is spinning without end.
  constexpr std::size_t kMostHandlers = 100'000;
  std::size_t handlers = 0;
  for (;;) {
    context.restart();
    // One handler at a time: a spinning run would never let poll() return.
    for (std::size_t ran = 1; ran > 0; handlers += ran) {
      if (handlers > kMostHandlers) return false;
      ran = context.poll_one();
    }
    if (done()) return true;
    if (shared_->armed.empty()) return false;
    shared_->now = shared_->armed.begin()->first;
    // Woken here, resumed by the next poll: each waiter then takes itself off the list.
    for (auto it = shared_->armed.begin(); it != shared_->armed.end() && it->first <= shared_->now;
         ++it) {
      it->second->cancel();
    }
  }
}

}  // namespace tamrix::fakes
