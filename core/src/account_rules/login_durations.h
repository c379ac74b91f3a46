// Durations of a device sign-in: from the server's seconds to clock durations, without overflow.
#pragma once

#include <chrono>

namespace tamrix::account {

using LoginClock = std::chrono::steady_clock;

// The least time between two token requests.
inline constexpr LoginClock::duration kLeastPollInterval = std::chrono::seconds(1);
// What each "slow_down" answer adds to the poll interval.
inline constexpr LoginClock::duration kSlowDownStep = std::chrono::seconds(5);

// `seconds` as a clock duration, rounded to the clock's resolution (nanoseconds). The duration
// type ends at about 292 years: anything longer, infinity included, becomes the longest duration
// it holds; zero, negative values and NaN become zero.
LoginClock::duration seconds_to_duration(double seconds);

// The poll interval for an advertised `interval`: the larger of it and one second.
LoginClock::duration poll_interval(double interval);

// a + b for durations of at least zero, held at the longest duration instead of overflowing.
LoginClock::duration saturating_add(LoginClock::duration a, LoginClock::duration b);

// `from` + `wait` (at least zero), held at the clock's last time point instead of overflowing.
LoginClock::time_point time_after(LoginClock::time_point from, LoginClock::duration wait);

}  // namespace tamrix::account
