// available_processors on macOS: there is no affinity mask to honour, so every processor.
#include <thread>

#include "sys/processor_count.h"

namespace tamrix::sys {

int available_processors() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : static_cast<int>(processors);
}

}  // namespace tamrix::sys
