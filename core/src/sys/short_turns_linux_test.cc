// Tests of asking for short turns: the slice is set where the kernel has custom slices, and the
// thread's nice value is kept either way.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "sys/short_turns.h"

namespace tamrix::sys {
namespace {

// Custom slices came with Linux 6.12.
bool kernel_has_custom_slices() {
  utsname name{};
  if (::uname(&name) != 0) return false;
  int major = 0;
  int minor = 0;
  if (std::sscanf(name.release, "%d.%d", &major, &minor) != 2) return false;
  return major > 6 || (major == 6 && minor >= 12);
}

// On a thread of its own, whose nice value is raised first (which anyone may do), so that a call
// that set the nice value to 0 instead of keeping it would show, and would fail for an ordinary
// user besides.
TEST(ShortTurns, SetsTheSliceAndKeepsTheNiceValue) {
  std::thread([] {
    const auto tid = static_cast<id_t>(::gettid());
    ASSERT_EQ(::setpriority(PRIO_PROCESS, tid, 3), 0);
    const bool taken = prefer_short_turns();
    errno = 0;
    EXPECT_EQ(::getpriority(PRIO_PROCESS, tid), 3);
    EXPECT_EQ(errno, 0);
    if (kernel_has_custom_slices()) {
      EXPECT_TRUE(taken);
      EXPECT_EQ(turn_nanoseconds(), kShortTurnNanoseconds);
    } else {
      EXPECT_FALSE(taken);
    }
  }).join();
}

}  // namespace
}  // namespace tamrix::sys
