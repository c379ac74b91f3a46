// Keeping secrets out of core files.
#pragma once

#include <cstddef>

namespace tamrix::vault {

// Marks the whole process as one whose memory is never written to a core file, whatever the
// core size limit it was started with. On Linux the process becomes not dumpable, which also
// keeps debuggers of the same user from attaching. Call once, from main, before any secret is
// read.
void refuse_core_dumps();

// Leaves the pages of [block, block + size) out of core dumps where the platform can exclude a
// range, as a second guard besides refuse_core_dumps; elsewhere it does nothing. `block` must
// be page-aligned, `size` a whole number of pages.
void exclude_from_core_dumps(void* block, std::size_t size);

}  // namespace tamrix::vault
