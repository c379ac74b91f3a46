// raise_descriptor_limit: the soft limit goes to the hard one, clamped by the platform, never
// down.
#include "sys/descriptor_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>

namespace tamrix::sys {
namespace {

constexpr rlim_t kNone = RLIM_INFINITY;

// Pure arithmetic, so the process's own limit is untouched. With soft 20000, no hard limit and a
// ceiling of 10240, min() gives 10240 and max() keeps 20000.
TEST(DescriptorLimit, RaisedSoftLimitIsTheHardOneWithinTheCeiling) {
  const struct {
    const char* name;
    rlim_t soft;
    rlim_t hard;
    rlim_t ceiling;
    rlim_t expected;
  } cases[] = {
      {"below the hard limit", 1024, 524288, kNone, 524288},
      {"already at the hard limit", 4096, 4096, kNone, 4096},
      {"unlimited hard limit, clamped", 256, kNone, 10240, 10240},
      {"hard limit below the ceiling", 256, 4096, 10240, 4096},
      {"already above the ceiling, not lowered", 20000, kNone, 10240, 20000},
      {"nothing bounds it", 256, kNone, kNone, kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(raised_soft_limit(c.soft, c.hard, c.ceiling), c.expected) << c.name;
  }
}

// Restores the process's limit when the test ends, however it ends.
class SavedLimit {
 public:
  SavedLimit() { getrlimit(RLIMIT_NOFILE, &saved_); }
  // Putting the old values back needs no privilege as long as the hard limit was never lowered in
  // between.
  ~SavedLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  const struct rlimit& saved() const { return saved_; }

 private:
  struct rlimit saved_ {};
};

struct rlimit current() {
  struct rlimit limit {};
  getrlimit(RLIMIT_NOFILE, &limit);
  return limit;
}

TEST(DescriptorLimit, RaisesTheSoftLimitOfTheProcessAndLeavesItAtTheHardOne) {
  // Must be constructed before the limit is lowered, so that a failed ASSERT, which returns early,
  // still restores it.
  const SavedLimit saved;
  const rlim_t hard = saved.saved().rlim_max;
  const rlim_t target = std::min(hard, descriptor_ceiling());
  // The soft limit is about to drop to 64, so the target has to be higher for a raise to show.
  if (target <= 64) GTEST_SKIP() << "the hard limit leaves no room below it";

  struct rlimit lowered = saved.saved();
  // Only the soft limit changes: an unprivileged process could not raise a lowered hard limit
  // again.
  lowered.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  raise_descriptor_limit();
  EXPECT_EQ(current().rlim_cur, target);
  EXPECT_EQ(current().rlim_max, hard);

  // Already there: unchanged.
  raise_descriptor_limit();
  EXPECT_EQ(current().rlim_cur, target);
  EXPECT_EQ(current().rlim_max, hard);
}

}  // namespace
}  // namespace tamrix::sys
