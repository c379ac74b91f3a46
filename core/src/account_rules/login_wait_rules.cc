// The sign-in wait's decisions.
#include "account_rules/login_wait_rules.h"

namespace tamrix::account {
namespace {

constexpr std::string_view kExpired = "Sign in expired";
constexpr std::string_view kCancelled = "Sign in cancelled";
constexpr std::string_view kDenied = "Sign in denied or expired";

LoginStep failure(std::string_view message) {
  return LoginStep{LoginStep::Kind::kFail, {}, message};
}

}  // namespace

LoginWaitRules::LoginWaitRules(LoginClock::time_point start, LoginClock::duration lifetime,
                               LoginClock::duration interval)
    : deadline_(time_after(start, lifetime)), interval_(interval) {}

LoginStep LoginWaitRules::begin_cycle(LoginClock::time_point now) const {
  // Only here is the deadline looked at: a request may still go out up to one interval after it.
  if (now >= deadline_) return failure(kExpired);
  return LoginStep{LoginStep::Kind::kWait, time_after(now, interval_), {}};
}

LoginStep LoginWaitRules::woke(LoginWake wake, WakeOrder order) const {
  const bool cancelled = order == WakeOrder::kChannelFirst ? wake.changed : !wake.elapsed;
  if (cancelled) return failure(kCancelled);
  return LoginStep{LoginStep::Kind::kSendTokenRequest, {}, {}};
}

LoginStep LoginWaitRules::answered(const TokenAnswer* answer, LoginClock::time_point now) {
  // No response at all is not reported: polling goes on until the deadline.
  if (answer == nullptr) return begin_cycle(now);
  switch (answer->kind) {
    case TokenAnswer::Kind::kGranted:
      return LoginStep{LoginStep::Kind::kStoreToken, {}, {}};
    case TokenAnswer::Kind::kPending:
      return begin_cycle(now);
    case TokenAnswer::Kind::kSlowDown:
      interval_ = saturating_add(interval_, kSlowDownStep);
      return begin_cycle(now);
    case TokenAnswer::Kind::kDenied:
      break;
  }
  return failure(kDenied);
}

}  // namespace tamrix::account
