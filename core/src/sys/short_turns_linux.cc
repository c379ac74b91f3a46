// Short turns on Linux: the fair scheduler's custom slice, set with sched_setattr.
#include <sched.h>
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

// SCHED_FLAG_RESET_ON_FORK, from the kernel's uapi header, which glibc 2.36 does not include.
constexpr std::uint64_t kResetOnForkFlag = 0x01;

// The calling thread's scheduling attributes, as the kernel reports them.
std::optional<SchedAttr> current_attr() {
  SchedAttr attr{};
  if (::syscall(SYS_sched_getattr, 0, &attr, static_cast<unsigned>(sizeof attr), 0U) != 0) {
    return std::nullopt;
  }
  return attr;
}

}  // namespace

bool prefer_short_turns() {
  // The call sets the policy and nice value with the slice: the thread's own are passed back,
  // so that they are kept (and the nice value never lowered, which an ordinary user may not do
  // anyway).
  std::optional<SchedAttr> attr = current_attr();
  if (!attr || attr->sched_policy != SCHED_OTHER) return false;
  attr->size = sizeof *attr;
  // Only the flag this layout of the structure can carry on its own.
  attr->sched_flags &= kResetOnForkFlag;
  // For the fair scheduler, the runtime is the slice: honoured since Linux 6.12, ignored before.
  attr->sched_runtime = kShortTurnNanoseconds;
  if (::syscall(SYS_sched_setattr, 0, &*attr, 0U) != 0) return false;
  return turn_nanoseconds() == kShortTurnNanoseconds;
}

std::optional<unsigned long long> turn_nanoseconds() {
  const std::optional<SchedAttr> attr = current_attr();
  if (!attr) return std::nullopt;
  return attr->sched_runtime;
}

}  // namespace tamrix::sys
