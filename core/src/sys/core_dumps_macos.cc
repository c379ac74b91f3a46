// refuse_core_dumps on macOS: a core size limit of zero, which the process cannot raise again.
#include <sys/resource.h>

#include "sys/core_dumps.h"

namespace tamrix::sys {

// Both limits go to zero: lowering the hard limit is for good, so nothing later in the process
// can turn core files back on. Child processes inherit the limit.
void refuse_core_dumps() {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

}  // namespace tamrix::sys
