// sign_in_wait: the coroutine that polls for a device sign-in's token, sleeping, sending and
// storing as LoginWaitRules decide.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>

#include "account/cancel_channel.h"
#include "account/pending_login.h"
#include "account/sign_in_effects.h"
#include "account/wait_clock.h"
#include "base/slot.h"
#include "rpc/method_outcome.h"

namespace tamrix::account {

// Waits for the sign-in `pending` describes: puts a new cancel channel's sending end in
// `cancel_signal` (signalling the one it replaces), polls through `effects` on `clock` until the
// token is granted, denied, expired or cancelled, stores a granted token, empties
// `cancel_signal` and completes with the status. Fails with "Sign in expired", "Sign in
// cancelled", "Sign in denied or expired" or the store's message. The caller awaits it at once
// and keeps `effects`, `clock` and `cancel_signal` alive until it completes.
asio::awaitable<MethodOutcome> sign_in_wait(PendingLogin pending, SignInEffects& effects,
                                            const WaitClock& clock,
                                            Slot<std::shared_ptr<CancelSender>>& cancel_signal);

}  // namespace tamrix::account
