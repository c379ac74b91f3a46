// Converting the server's seconds to clock durations, and the saturation at the clock's limits.
#include "account_rules/login_durations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace tamrix::account {
namespace {

using std::chrono::nanoseconds;
using Duration = LoginClock::duration;
using TimePoint = LoginClock::time_point;

// Infinity and NaN cannot be written in JSON, but the conversion takes any double and has to give
// a defined duration for both.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One row for both tables below: the input in seconds and the exact duration it must become.
struct Case {
  double seconds;
  Duration expected;
};

TEST(LoginDurations, ConvertsSecondsWithNanosecondResolution) {
  // Rounding goes to the nearest tick: 1.5e-9 gives 2 where truncation would give 1, and 0.4e-9
  // gives 0. Doubles near 86400 lie about 1.5e-11 apart, so the single nanosecond survives. 9.2e9
  // seconds are 9.2e18 ticks, just below the limit of 2^63, about 9.223e18; 9.3e9 is already above
  // it.
  const Case cases[] = {
      {900, std::chrono::seconds(900)},
      {2.5, std::chrono::milliseconds(2500)},
      {0.4, std::chrono::milliseconds(400)},
      {1e-9, nanoseconds(1)},
      {1.5e-9, nanoseconds(2)},
      {0.4e-9, nanoseconds(0)},
      {86400.000000001, nanoseconds(86400000000001)},
      {0, Duration::zero()},
      {-0.0, Duration::zero()},
      {-5, Duration::zero()},
      {kNaN, Duration::zero()},
      // Beyond about 292 years the duration type ends; such values are held at its end.
      {9.2e9, nanoseconds(9200000000000000000)},
      {9.3e9, Duration::max()},
      {1e19, Duration::max()},
      {1.8e19, Duration::max()},
      {1e300, Duration::max()},
      {std::numeric_limits<double>::max(), Duration::max()},
      {kInf, Duration::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seconds_to_duration(c.seconds).count(), c.expected.count()) << c.seconds;
  }
}

TEST(LoginDurations, PollIntervalHasAOneSecondFloor) {
  // 0 and 0.4 are raised to the floor, while 1.000000001 keeps its extra nanosecond, so the floor
  // does not round values above it. Infinity first becomes the longest duration, which then wins
  // over the floor.
  const Case cases[] = {
      {0, std::chrono::seconds(1)},
      {0.4, std::chrono::seconds(1)},
      {1, std::chrono::seconds(1)},
      {1.000000001, nanoseconds(1000000001)},
      {2.5, std::chrono::milliseconds(2500)},
      {5, std::chrono::seconds(5)},
      {1e19, Duration::max()},
      {kInf, Duration::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(poll_interval(c.seconds).count(), c.expected.count()) << c.seconds;
  }
}

TEST(LoginDurations, AdditionsStopAtTheEndOfTheRange) {
  EXPECT_EQ(saturating_add(std::chrono::seconds(1), kSlowDownStep), std::chrono::seconds(6));
  EXPECT_EQ(saturating_add(std::chrono::milliseconds(2500), kSlowDownStep),
            std::chrono::milliseconds(7500));
  EXPECT_EQ(saturating_add(Duration::max(), kSlowDownStep), Duration::max());
  // Two seconds of room are left for a step of five, so the sum is held at the end.
  EXPECT_EQ(saturating_add(Duration::max() - std::chrono::seconds(2), kSlowDownStep),
            Duration::max());
  // The step fits the room exactly. It is not greater than the room, so this is the ordinary sum,
  // which lands on the end by itself.
  EXPECT_EQ(saturating_add(Duration::max() - kSlowDownStep, kSlowDownStep), Duration::max());

  const TimePoint now = LoginClock::now();
  EXPECT_EQ(time_after(now, std::chrono::seconds(600)), now + std::chrono::seconds(600));
  // This holds for a `now` at or after the epoch; an earlier one would end short of the last time
  // point, as in the last check of this test.
  EXPECT_EQ(time_after(now, Duration::max()), TimePoint::max());
  EXPECT_EQ(time_after(TimePoint::max(), std::chrono::seconds(1)), TimePoint::max());
  // With ten seconds of room, a wait of 10 fits exactly, 11 is held at the end, and 9 stays one
  // second short of it.
  const TimePoint near_end = TimePoint::max() - std::chrono::seconds(10);
  EXPECT_EQ(time_after(near_end, std::chrono::seconds(10)), TimePoint::max());
  EXPECT_EQ(time_after(near_end, std::chrono::seconds(11)), TimePoint::max());
  EXPECT_EQ(time_after(near_end, std::chrono::seconds(9)),
            TimePoint::max() - std::chrono::seconds(1));
  // A time point before the clock's epoch leaves room for the longest duration.
  const TimePoint before_epoch = TimePoint(-std::chrono::seconds(5));
  // Nothing is held back here: -5 s plus the longest duration is in range. Computing max - since
  // for a negative `since` would itself overflow, which is why time_after() tests the sign first.
  EXPECT_EQ(time_after(before_epoch, Duration::max()),
            TimePoint(Duration::max() - std::chrono::seconds(5)));
}

}  // namespace
}  // namespace tamrix::account
