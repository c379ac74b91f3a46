// secure_zero: overwrites memory with zeros in a way the compiler may not optimise away.
#pragma once

#include <cstddef>

namespace tamrix::vault {

// Zeroes `size` bytes at `block`, which must not be null. Unlike memset, the write survives even
// when the memory is released right after, where a plain store would be dead and removable.
void secure_zero(void* block, std::size_t size);

}  // namespace tamrix::vault
