// Stand-in for the allocator's size query, declared from Apple's documentation.
#pragma once

#include <cstddef>

extern "C" {

// The size of the block that `ptr` points to, which malloc and its kin returned: at least what
// was asked for. The stand-in asks glibc's malloc_usable_size.
std::size_t malloc_size(const void* ptr);

}  // extern "C"
