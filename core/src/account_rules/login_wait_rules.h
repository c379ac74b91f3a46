// LoginWaitRules: what the sign-in wait does next, given the time, why its wait woke and the
// server's token answers.
#pragma once

#include <string_view>

#include "account_rules/login_durations.h"
#include "account_rules/token_answer.h"

namespace tamrix::account {

// Why a poll cycle's wait woke; at least one of the two holds, possibly both.
struct LoginWake {
  bool elapsed = false;  // the poll interval has run out
  bool changed = false;  // the cancel channel was signalled or closed
};

// Which of the two conditions a cycle looks at first when both hold. The caller draws it anew
// for every cycle, so that neither always wins.
enum class WakeOrder { kIntervalFirst, kChannelFirst };

// The next thing the wait does.
struct LoginStep {
  enum class Kind {
    kWait,              // wait until `until`, or until the cancel channel changes
    kSendTokenRequest,  // send one token request, then hand its answer to answered()
    kStoreToken,        // store the access token of the answer just given; the polling is over
    kFail,              // end the wait with `message`
  };
  Kind kind = Kind::kFail;
  LoginClock::time_point until{};
  // For kFail: a fixed sentence with static storage, shown to the user as it is.
  std::string_view message;
};

// The decisions of one sign-in wait, over values: the deadline and the poll interval are held
// here, and the time is always handed in, so the rules have no clock of their own. A wait runs
// cycles of begin_cycle() (the deadline check and the wait), woke() (cancelled or not) and
// answered() (what the token answer leads to, and the next cycle's beginning). Not thread-safe;
// one wait owns it.
class LoginWaitRules {
 public:
  // A wait that begins at `start`: its deadline is `start` + `lifetime`, held at the clock's last
  // time point instead of overflowing. `interval` is the poll interval to begin with.
  LoginWaitRules(LoginClock::time_point start, LoginClock::duration lifetime,
                 LoginClock::duration interval);

  // The top of a poll cycle at `now`: "Sign in expired" once the deadline is reached, otherwise a
  // wait of one poll interval from `now`.
  LoginStep begin_cycle(LoginClock::time_point now) const;

  // After the cycle's wait woke for `wake`: "Sign in cancelled" or a token request. When both
  // conditions hold, `order` says which one is seen.
  LoginStep woke(LoginWake wake, WakeOrder order) const;

  // After a token request, at `now`: `answer` is null when no response arrived. A granted token
  // is to be stored, a pending one polls on, "slow_down" polls on five seconds further apart for
  // the rest of the wait, anything else fails with "Sign in denied or expired". Polling on begins
  // the next cycle at `now`. Only the answer's kind is read; its token stays where it is.
  LoginStep answered(const TokenAnswer* answer, LoginClock::time_point now);

  LoginClock::time_point deadline() const { return deadline_; }
  LoginClock::duration interval() const { return interval_; }

 private:
  LoginClock::time_point deadline_;
  LoginClock::duration interval_;
};

}  // namespace tamrix::account
