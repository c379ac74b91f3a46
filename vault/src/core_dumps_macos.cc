// Core dumps on macOS: a core size limit of zero, which the process cannot raise again.
#include <sys/resource.h>

#include "core_dumps.h"

namespace tamrix::vault {

// Both limits go to zero: lowering the hard limit is for good, so nothing later in the process
// can turn core files back on.
void refuse_core_dumps() {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

// macOS has no way to leave a range out of a core file; the zero limit covers all of it.
void exclude_from_core_dumps(void*, std::size_t) {}

}  // namespace tamrix::vault
