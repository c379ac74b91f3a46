// Tests of available_processors on macOS: it counts the processors hw.activecpu names.
#include <gtest/gtest.h>
#include <sys/sysctl.h>

#include "sys/processor_count.h"

namespace tamrix::sys {
namespace {

TEST(AvailableProcessors, CountsTheActiveProcessors) {
  int active = 0;
  size_t size = sizeof active;
  ASSERT_EQ(::sysctlbyname("hw.activecpu", &active, &size, nullptr, 0), 0);
  ASSERT_GT(active, 0);
  EXPECT_EQ(available_processors(), active);
}

}  // namespace
}  // namespace tamrix::sys
