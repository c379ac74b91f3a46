// Memory functions that zero every block before it goes back to the allocator, for the libraries
// that handle the request's credentials and the responses that carry them (libcurl, its TLS
// library).
#pragma once

#include <cstddef>

namespace tamrix::http {

// As malloc, calloc, strdup, realloc and free, except that a block released (by free, or by a
// realloc that moves it) is first overwritten with zeros over its whole usable size. realloc
// always moves the block, copying it, so that no part of it is released unwiped; a size of 0
// frees the block and returns nullptr, as glibc's realloc does. All are thread-safe.
void* zeroing_malloc(std::size_t size) noexcept;
void* zeroing_calloc(std::size_t count, std::size_t size) noexcept;
char* zeroing_strdup(const char* text) noexcept;
void* zeroing_realloc(void* block, std::size_t size) noexcept;
void zeroing_free(void* block) noexcept;

}  // namespace tamrix::http
