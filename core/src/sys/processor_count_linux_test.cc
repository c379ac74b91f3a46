// Tests of available_processors on Linux: it follows the affinity mask, not the machine.
#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

#include "sys/processor_count.h"

namespace tamrix::sys {
namespace {

// The processors the calling thread may run on now, in ascending order.
std::vector<int> allowed_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) allowed.push_back(cpu);
  }
  return allowed;
}

// Each case runs on a thread of its own, whose mask is narrowed to the first `count` processors
// it may use; the test's own threads keep theirs.
TEST(AvailableProcessors, CountsTheProcessorsOfTheAffinityMask) {
  const std::vector<int> allowed = allowed_processors();
  ASSERT_FALSE(allowed.empty());
  EXPECT_EQ(available_processors(), static_cast<int>(allowed.size()));
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}}) {
    if (count > allowed.size()) continue;
    int seen = 0;
    std::thread narrowed([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t i = 0; i < count; ++i) CPU_SET(allowed[i], &set);
      ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
      seen = available_processors();
    });
    narrowed.join();
    EXPECT_EQ(seen, static_cast<int>(count)) << "mask of " << count << " processors";
  }
}

}  // namespace
}  // namespace tamrix::sys
