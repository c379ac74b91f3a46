// Durations of a device sign-in.
#include "account_rules/login_durations.h"

#include <algorithm>
#include <cmath>

namespace tamrix::account {

LoginClock::duration seconds_to_duration(double seconds) {
  using Duration = LoginClock::duration;
  // Written so that NaN fails the test too.
  if (!(seconds > 0)) return Duration::zero();
  // Both sides in the clock's unit as doubles: the longest duration reads as 2^63 ticks, and any
  // double below that is at most 2^63 - 1024 ticks, so the conversion below cannot overflow.
  using Ticks = std::chrono::duration<double, Duration::period>;
  const Ticks ticks = std::chrono::duration<double>{seconds};
  if (ticks >= Ticks{Duration::max()}) {
    return Duration::max();
  }
  return Duration(static_cast<Duration::rep>(std::llround(ticks.count())));
}

LoginClock::duration poll_interval(double interval) {
  return std::max(seconds_to_duration(interval), kLeastPollInterval);
}

LoginClock::duration saturating_add(LoginClock::duration a, LoginClock::duration b) {
  if (b > LoginClock::duration::max() - a) return LoginClock::duration::max();
  return a + b;
}

LoginClock::time_point time_after(LoginClock::time_point from, LoginClock::duration wait) {
  // Only a time after the epoch can overflow, and only then is max - since free of overflow.
  const LoginClock::duration since = from.time_since_epoch();
  if (since > LoginClock::duration::zero() && wait > LoginClock::duration::max() - since) {
    return LoginClock::time_point::max();
  }
  return from + wait;
}

}  // namespace tamrix::account
