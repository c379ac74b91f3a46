// Short turns on Linux: the fair scheduler's custom slice, set with sched_setattr.
#include <errno.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

#include "sys/short_turns.h"

namespace tamrix::sys {
namespace {

// The kernel's struct sched_attr, which glibc 2.36 does not declare.
struct SchedAttr {
  std::uint32_t size;
  std::uint32_t sched_policy;
  std::uint64_t sched_flags;
  std::int32_t sched_nice;
  std::uint32_t sched_priority;
  std::uint64_t sched_runtime;
  std::uint64_t sched_deadline;
  std::uint64_t sched_period;
};

}  // namespace

bool prefer_short_turns() {
  // The call sets the nice value with the slice: the thread's own is passed back, so that it is
  // kept (and never lowered, which an ordinary user may not do anyway).
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  if (nice == -1 && errno != 0) return false;
  if (::sched_getscheduler(0) != SCHED_OTHER) return false;
  SchedAttr attr{};
  attr.size = sizeof attr;
  attr.sched_policy = SCHED_OTHER;
  attr.sched_nice = nice;
  // For the fair scheduler, the runtime is the slice: honoured since Linux 6.12, ignored before.
  attr.sched_runtime = kShortTurnNanoseconds;
  if (::syscall(SYS_sched_setattr, 0, &attr, 0U) != 0) return false;
  return turn_nanoseconds() == kShortTurnNanoseconds;
}

std::optional<unsigned long long> turn_nanoseconds() {
  SchedAttr attr{};
  if (::syscall(SYS_sched_getattr, 0, &attr, static_cast<unsigned>(sizeof attr), 0U) != 0) {
    return std::nullopt;
  }
  return attr.sched_runtime;
}

}  // namespace tamrix::sys
