// The sysctlbyname stand-in: a few read-only int values, read from what Linux says instead.
#include <sched.h>
#include <sys/resource.h>
#include <sys/sysctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

namespace {

int online_processors() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 && online <= INT_MAX ? static_cast<int>(online) : 1;
}

// The nearest Linux has to the processors the Mac makes available now: those the calling
// thread may run on, so that a test narrows the count with sched_setaffinity.
int active_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return online_processors();
  return CPU_COUNT(&set);
}

// The per-process ceiling on descriptors: on Linux the hard limit is itself that ceiling, so a
// test that lowers it lowers the value read here.
int max_files_per_process() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return INT_MAX;
  return limit.rlim_max < static_cast<rlim_t>(INT_MAX) ? static_cast<int>(limit.rlim_max) : INT_MAX;
}

struct IntValue {
  std::string_view name;
  int (*read)();
};

constexpr IntValue kValues[] = {
    {"hw.activecpu", active_processors},
    {"hw.logicalcpu", online_processors},
    {"kern.maxfilesperproc", max_files_per_process},
};

}  // namespace

extern "C" int sysctlbyname(const char* name, void* oldp, std::size_t* oldlenp, void* newp,
                            std::size_t newlen) {
  const IntValue* found = nullptr;
  for (const IntValue& value : kValues) {
    if (name != nullptr && value.name == name) found = &value;
  }
  if (found == nullptr) {
    errno = ENOENT;
    return -1;
  }
  if (newp != nullptr || newlen != 0) {
    errno = EPERM;
    return -1;
  }
  if (oldlenp == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const int value = found->read();
  if (oldp != nullptr) {
    if (*oldlenp < sizeof value) {
      errno = ENOMEM;
      return -1;
    }
    std::memcpy(oldp, &value, sizeof value);
  }
  *oldlenp = sizeof value;
  return 0;
}
