// allocation_size on glibc.
#include <malloc.h>

#include "sys/allocation_size.h"

namespace tamrix::sys {

std::size_t allocation_size(void* block) noexcept { return ::malloc_usable_size(block); }

}  // namespace tamrix::sys
