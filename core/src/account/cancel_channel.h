// The cancel channel: how one request ends the sign-in wait that another request runs.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <memory>

#include "account/wait_clock.h"
#include "account_rules/login_durations.h"
#include "account_rules/login_wait_rules.h"

namespace tamrix::account {

struct CancelState;

// The sending end, held in Account::cancel_signal. Letting it go discards it: that closes the
// channel, which the waiting side takes as a cancel too. Both operations are safe from any thread,
// at any time, also while the wait is suspended; they never block.
class CancelSender {
 public:
  explicit CancelSender(std::shared_ptr<CancelState> state);
  CancelSender(const CancelSender&) = delete;
  CancelSender& operator=(const CancelSender&) = delete;
  // Discards the sending end: closes the channel and wakes the waiter.
  ~CancelSender();

  // Counts one change and wakes the waiter; does nothing once the receiving end is gone.
  void signal();

 private:
  std::shared_ptr<CancelState> state_;
};

// The receiving end, owned by the running wait. One task waits on it at a time.
class CancelReceiver {
 public:
  // Why wait_for_change() returned: the time given has been reached (`elapsed`), the channel
  // was signalled or closed (`changed`); at least one of the two holds, possibly both.
  using Wake = LoginWake;

  explicit CancelReceiver(std::shared_ptr<CancelState> state);
  CancelReceiver(CancelReceiver&&) noexcept = default;
  CancelReceiver& operator=(CancelReceiver&&) noexcept = default;
  CancelReceiver(const CancelReceiver&) = delete;
  CancelReceiver& operator=(const CancelReceiver&) = delete;
  ~CancelReceiver();

  // True once the channel has been signalled or closed, whenever that happened.
  bool changed() const;

  // Waits until the channel changes or the channel's clock reaches `until`, whichever comes
  // first; returns at once when either already holds. Resumes on the caller's executor.
  asio::awaitable<Wake> wait_for_change(LoginClock::time_point until);

 private:
  std::shared_ptr<CancelState> state_;
};

struct CancelChannel {
  std::shared_ptr<CancelSender> sender;
  CancelReceiver receiver;
};

// A new channel, neither signalled nor closed. Its wake-ups run on a strand of `executor`, and
// its waits take their time and their timer from `clock`, which need not outlive the channel
// beyond what its timers need.
CancelChannel make_cancel_channel(const asio::any_io_executor& executor, const WaitClock& clock);

}  // namespace tamrix::account
