// The sign-in wait: it only waits, sends and stores; LoginWaitRules decides.
#include "account/sign_in_wait.h"

#include <asio/this_coro.hpp>
#include <utility>

#include "account/account.h"
#include "account_rules/login_wait_rules.h"
#include "account_rules/token_answer.h"
#include "base/wipe.h"

namespace tamrix::account {

asio::awaitable<MethodOutcome> sign_in_wait(PendingLogin pending, SignInEffects& effects,
                                            const WaitClock& clock,
                                            Slot<std::shared_ptr<CancelSender>>& cancel_signal) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  CancelChannel channel = make_cancel_channel(executor, clock);
  // A newer wait cancels the older one. Signalled outside the lock; letting it go discards it.
  if (std::shared_ptr<CancelSender> older = cancel_signal.exchange(std::move(channel.sender))) {
    older->signal();
  }

  // The lifetime counts from the start of the wait, not from the sign-in start.
  const LoginClock::time_point start = clock.now();
  LoginWaitRules rules(start, pending.lifetime, pending.interval);
  LoginStep step = rules.begin_cycle(start);
  TokenAnswer answer;
  while (step.kind != LoginStep::Kind::kStoreToken) {
    if (step.kind == LoginStep::Kind::kFail) co_return unexpected(fail(step.message));
    if (step.kind == LoginStep::Kind::kWait) {
      const LoginWake wake = co_await channel.receiver.wait_for_change(step.until);
      step = rules.woke(wake, effects.draw_wake_order());
    } else {
      const bool responded = co_await effects.request_token(pending.device_code, answer);
      step = rules.answered(responded ? &answer : nullptr, clock.now());
    }
  }

  auto saved = co_await effects.save_token(std::move(answer.access_token));
  // A short token moves by copying its bytes, and leaves them behind.
  wipe(answer.access_token);
  if (!saved.has_value()) co_return unexpected(fail(saved.error()));
  // The sending end there now belongs to the latest wait, this one or a newer one; letting it go
  // ends a newer wait at its next look at the channel.
  static_cast<void>(cancel_signal.take());
  auto outcome = co_await effects.status();
  co_return outcome;
}

}  // namespace tamrix::account
