// allocation_size on macOS.
#include <malloc/malloc.h>

#include "sys/allocation_size.h"

namespace tamrix::sys {

std::size_t allocation_size(void* block) noexcept {
  return block != nullptr ? ::malloc_size(block) : 0;
}

}  // namespace tamrix::sys
