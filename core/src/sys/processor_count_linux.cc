// available_processors on Linux: the calling thread's affinity mask.
#include <sched.h>

#include <cerrno>
#include <thread>

#include "sys/processor_count.h"

namespace tamrix::sys {
namespace {

int all_processors() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : static_cast<int>(processors);
}

}  // namespace

int available_processors() {
  // The mask must be at least as large as the kernel's: the call fails with EINVAL on a smaller
  // one, so the size grows from glibc's usual 1024 processors until it fits.
  for (int size = 1024; size <= 1 << 20; size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    const int got = ::sched_getaffinity(0, bytes, set);
    const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    const int error = errno;
    CPU_FREE(set);
    if (got == 0) return count > 0 ? count : all_processors();
    if (error != EINVAL) break;
  }
  return all_processors();
}

}  // namespace tamrix::sys
