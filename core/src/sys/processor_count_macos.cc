// available_processors on macOS: the hw.activecpu sysctl.
#include <sys/sysctl.h>

#include <thread>

#include "sys/processor_count.h"

namespace tamrix::sys {
namespace {

// An int sysctl, or 0 when the system does not answer with one.
int read_count(const char* name) {
  int count = 0;
  size_t size = sizeof count;
  if (::sysctlbyname(name, &count, &size, nullptr, 0) != 0 || size != sizeof count) return 0;
  return count;
}

}  // namespace

int available_processors() {
  // macOS has no affinity mask to honour. Of its processor counts, hw.activecpu is the one the
  // kernel's sysctl documentation gives for sizing an application's threads: the processors
  // available to run threads now, which power management may lower. hw.logicalcpu, the logical
  // processors of the current power mode, is the fallback; hw.ncpu (what the standard library
  // reads) counts processors that may not be running at all.
  for (const char* name : {"hw.activecpu", "hw.logicalcpu"}) {
    const int count = read_count(name);
    if (count > 0) return count;
  }
  const unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : static_cast<int>(processors);
}

}  // namespace tamrix::sys
