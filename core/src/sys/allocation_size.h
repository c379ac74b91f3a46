// allocation_size: how many bytes a block from malloc really spans.
#pragma once

#include <cstddef>

namespace tamrix::sys {

// The usable size of `block`, which malloc, calloc or realloc returned and which is not yet
// freed: at least what was asked for, often a little more. 0 for nullptr.
std::size_t allocation_size(void* block) noexcept;

}  // namespace tamrix::sys
