// The stand-in of the Apple calls behaves as Apple documents them, and the macOS platform files
// do what they should over it.
#include <gtest/gtest.h>
#include <mach-o/dyld.h>
#include <malloc.h>
#include <malloc/malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/sysctl.h>
#include <sys/syslimits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "sys/allocation_size.h"
#include "sys/descriptor_limit.h"
#include "sys/executable_path.h"
#include "sys/processor_count.h"

namespace {

std::string self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// A buffer one byte short, or with no room at all, gets -1 and the size that holds the path
// and its NUL; one that is large enough gets the path, and the size is left as it was.
TEST(MacosStandinExecutablePath, AnswersAShortBufferWithTheSizeItNeeds) {
  const std::string path = self();
  const auto needed = static_cast<std::uint32_t>(path.size() + 1);
  const struct {
    const char* name;
    std::uint32_t size;
    bool fits;
  } cases[] = {
      {"no room", 0, false},
      {"one byte", 1, false},
      {"the NUL missing", needed - 1, false},
      {"exactly enough", needed, true},
      {"more than enough", needed + 100, true},
  };
  for (const auto& c : cases) {
    std::string buffer(c.size + 1, '#');
    std::uint32_t size = c.size;
    const int got = _NSGetExecutablePath(buffer.data(), &size);
    if (c.fits) {
      EXPECT_EQ(got, 0) << c.name;
      EXPECT_EQ(size, c.size) << c.name;
      EXPECT_EQ(std::string(buffer.c_str()), path) << c.name;
    } else {
      EXPECT_EQ(got, -1) << c.name;
      EXPECT_EQ(size, needed) << c.name;
      EXPECT_EQ(buffer, std::string(c.size + 1, '#')) << c.name << ": wrote into a short buffer";
    }
  }
}

TEST(MacosStandinSysctl, AnswersAsDocumented) {
  const struct {
    const char* name;
    const char* sysctl;
    bool give_buffer;
    std::size_t size;
    bool set;
    int error;  // 0: succeeds
  } cases[] = {
      {"a known value", "hw.activecpu", true, sizeof(int), false, 0},
      {"a larger buffer", "hw.logicalcpu", true, 16, false, 0},
      {"the size alone", "kern.maxfilesperproc", false, 0, false, 0},
      {"an unknown name", "hw.nosuchvalue", true, sizeof(int), false, ENOENT},
      {"an empty name", "", true, sizeof(int), false, ENOENT},
      {"a prefix of a known name", "hw.active", true, sizeof(int), false, ENOENT},
      {"a short buffer", "hw.activecpu", true, 2, false, ENOMEM},
      {"no buffer space", "kern.maxfilesperproc", true, 0, false, ENOMEM},
      {"an attempt to set it", "hw.logicalcpu", true, sizeof(int), true, EPERM},
  };
  for (const auto& c : cases) {
    alignas(int) unsigned char buffer[16] = {};
    int wanted = 4;
    std::size_t size = c.size;
    errno = 0;
    const int got = ::sysctlbyname(c.sysctl, c.give_buffer ? buffer : nullptr, &size,
                                   c.set ? &wanted : nullptr, c.set ? sizeof wanted : 0);
    if (c.error == 0) {
      EXPECT_EQ(got, 0) << c.name;
      EXPECT_EQ(size, sizeof(int)) << c.name;
      int value = 0;
      std::memcpy(&value, buffer, sizeof value);
      if (c.give_buffer) {
        EXPECT_GT(value, 0) << c.name;
      }
    } else {
      EXPECT_EQ(got, -1) << c.name;
      EXPECT_EQ(errno, c.error) << c.name;
    }
  }
}

int read_int(const char* name) {
  int value = 0;
  std::size_t size = sizeof value;
  EXPECT_EQ(::sysctlbyname(name, &value, &size, nullptr, 0), 0) << name;
  return value;
}

// hw.activecpu follows the calling thread's affinity mask, which is what lets the next test
// tell hw.activecpu from a count of the whole machine.
TEST(MacosStandinSysctl, ActiveProcessorsFollowTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(read_int("hw.activecpu"), CPU_COUNT(&all));
  EXPECT_EQ(read_int("hw.logicalcpu"), static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
}

// available_processors on macOS asks hw.activecpu: on a thread allowed one processor, it says 1.
TEST(MacosStandinPlatformFiles, ProcessorCountIsTheActiveProcessors) {
  EXPECT_EQ(tamrix::sys::available_processors(), read_int("hw.activecpu"));
  int seen = 0;
  std::thread narrowed([&] {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    seen = tamrix::sys::available_processors();
  });
  narrowed.join();
  EXPECT_EQ(seen, 1);
}

// descriptor_ceiling on macOS is the smaller of OPEN_MAX and kern.maxfilesperproc, which the
// stand-in reads from the hard limit: a child process lowers it, on both sides of OPEN_MAX where
// it may, and reports what the ceiling became.
TEST(MacosStandinPlatformFiles, DescriptorCeilingIsBoundByOpenMaxAndTheSysctl) {
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(tamrix::sys::descriptor_ceiling(),
            std::min<rlim_t>(OPEN_MAX, static_cast<rlim_t>(read_int("kern.maxfilesperproc"))));
  for (const rlim_t hard : {rlim_t{300}, rlim_t{OPEN_MAX + 1000}}) {
    if (hard > limit.rlim_max) continue;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct rlimit lowered = {std::min(limit.rlim_cur, hard), hard};
      if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) ::_exit(2);
      ::_exit(tamrix::sys::descriptor_ceiling() == std::min<rlim_t>(hard, OPEN_MAX) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "hard limit " << hard;
  }
}

TEST(MacosStandinMallocSize, IsTheUsableSizeOfTheBlock) {
  for (const std::size_t asked : {std::size_t{1}, std::size_t{100}, std::size_t{5000}}) {
    void* block = std::malloc(asked);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(malloc_size(block), asked);
    EXPECT_EQ(malloc_size(block), ::malloc_usable_size(block));
    EXPECT_EQ(tamrix::sys::allocation_size(block), malloc_size(block));
    std::free(block);
  }
  EXPECT_EQ(tamrix::sys::allocation_size(nullptr), 0u);
}

}  // namespace
