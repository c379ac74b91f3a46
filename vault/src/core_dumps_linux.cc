// Core dumps on Linux: the process's dumpable flag, and MADV_DONTDUMP for secret pages.
#include <sys/mman.h>
#include <sys/prctl.h>

#include "core_dumps.h"

namespace tamrix::vault {

// Neither call can fail on a kernel we run on, and neither failure would be worth more than
// the run: there is nothing else to do about it.
void refuse_core_dumps() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

void exclude_from_core_dumps(void* block, std::size_t size) { madvise(block, size, MADV_DONTDUMP); }

}  // namespace tamrix::vault
