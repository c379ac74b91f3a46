// State: the one shared service state, created at start and shared by every request task.
#pragma once

#include <optional>
#include <utility>

#include "account/account.h"
#include "account/pending_login.h"
#include "base/slot.h"

namespace tamrix {

// Shared through std::shared_ptr between the main task and every request task, and released when
// the last of them lets go. account_outcome never changes after construction and is read without
// a lock; pending_login carries its own.
struct State {
  explicit State(account::AccountOutcome outcome) : account_outcome(std::move(outcome)) {}

  // The Account, or the message of the failure that stopped its set-up.
  const account::AccountOutcome account_outcome;
  // Empty at start.
  Slot<std::optional<account::PendingLogin>> pending_login;
};

}  // namespace tamrix
