// refuse_core_dumps on Linux: the process's dumpable flag.
#include <sys/prctl.h>

#include "sys/core_dumps.h"

namespace tamrix::sys {

// It cannot fail on a kernel we run on, and a failure would not be worth stopping the service
// for: there is nothing else to do about it.
void refuse_core_dumps() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

}  // namespace tamrix::sys
