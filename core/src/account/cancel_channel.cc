// The cancel channel: atomics for its state, and a timer of the wait's clock on a strand for the
// wake-up.
#include "account/cancel_channel.h"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace tamrix::account {

// Shared by both ends; lives as long as either of them or a wake-up in flight. The flags may be
// read and written from any thread. The timer is touched only on the strand: the waiter arms and
// awaits it there, and a sender wakes the waiter by cancelling it there. Because the flags are
// set before the wake-up is posted, and the waiter looks at them on the strand before it arms the
// timer, a wake-up can't fall between the look and the wait.
struct CancelState {
  CancelState(const asio::any_io_executor& executor, const WaitClock& clock)
      : strand(asio::make_strand(executor)), timer(clock.make_timer(strand)) {}

  bool changed() const {
    return changes.load(std::memory_order_acquire) != 0 || closed.load(std::memory_order_acquire);
  }

  std::atomic<std::uint64_t> changes{0};
  std::atomic<bool> closed{false};
  std::atomic<bool> receiving{true};
  asio::strand<asio::any_io_executor> strand;
  std::unique_ptr<WaitTimer> timer;
};

namespace {

void wake(const std::shared_ptr<CancelState>& state) {
  asio::post(state->strand, [state] { state->timer->cancel(); });
}

// Runs on the strand, so that nothing else touches the timer meanwhile.
asio::awaitable<CancelReceiver::Wake> wait_on_strand(std::shared_ptr<CancelState> state,
                                                     LoginClock::time_point until) {
  while (!state->changed() && state->timer->now() < until) {
    // Expiry and a wake-up end the wait alike; the loop looks at why.
    co_await state->timer->wait_until(until);
  }
  co_return CancelReceiver::Wake{state->timer->now() >= until, state->changed()};
}

}  // namespace

CancelSender::CancelSender(std::shared_ptr<CancelState> state) : state_(std::move(state)) {}

CancelSender::~CancelSender() {
  state_->closed.store(true, std::memory_order_release);
  if (state_->receiving.load(std::memory_order_acquire)) wake(state_);
}

void CancelSender::signal() {
  if (!state_->receiving.load(std::memory_order_acquire)) return;
  state_->changes.fetch_add(1, std::memory_order_acq_rel);
  wake(state_);
}

CancelReceiver::CancelReceiver(std::shared_ptr<CancelState> state) : state_(std::move(state)) {}

CancelReceiver::~CancelReceiver() {
  if (state_ != nullptr) state_->receiving.store(false, std::memory_order_release);
}

bool CancelReceiver::changed() const { return state_->changed(); }

asio::awaitable<CancelReceiver::Wake> CancelReceiver::wait_for_change(
    LoginClock::time_point until) {
  auto wake =
      co_await asio::co_spawn(state_->strand, wait_on_strand(state_, until), asio::use_awaitable);
  co_return wake;
}

CancelChannel make_cancel_channel(const asio::any_io_executor& executor, const WaitClock& clock) {
  auto state = std::make_shared<CancelState>(executor, clock);
  return CancelChannel{std::make_shared<CancelSender>(state), CancelReceiver(state)};
}

}  // namespace tamrix::account
