// refuse_core_dumps on macOS: a core size limit of zero, which the process cannot raise again.
#include <sys/resource.h>

#include "sys/core_dumps.h"

namespace tamrix::sys {

// Both limits go to zero: lowering the hard limit is for good, so nothing later in the process
// can turn core files back on. Child processes inherit the limit.
//
// The limit is all there is to set from inside: macOS has no per-process flag like Linux's
// dumpable one, and what keeps a debugger or another process of the same user from reading the
// memory is the hardened runtime, which the signed program asks for without the entitlement
// that would allow it (get-task-allow). That is the signing's part, not this function's.
void refuse_core_dumps() {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

}  // namespace tamrix::sys
