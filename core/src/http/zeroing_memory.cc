// The zeroing memory functions, over the C library's allocator.
#include "http/zeroing_memory.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "sys/allocation_size.h"

namespace tamrix::http {

// Blocks come straight from the C allocator with no size header; zeroing_free asks
// sys::allocation_size how much to wipe, and zeroing_realloc is built from malloc, a copy and
// zeroing_free.
void* zeroing_malloc(std::size_t size) noexcept { return ::malloc(size); }

void* zeroing_calloc(std::size_t count, std::size_t size) noexcept { return ::calloc(count, size); }

char* zeroing_strdup(const char* text) noexcept {
  // Counts the terminator, so "abc" takes 4 bytes; `text` must not be null.
  const std::size_t size = ::strlen(text) + 1;
  auto* copy = static_cast<char*>(::malloc(size));
  if (copy != nullptr) ::memcpy(copy, text, size);
  return copy;
}

void* zeroing_realloc(void* block, std::size_t size) noexcept {
  if (block == nullptr) return ::malloc(size);
  if (size == 0) {
    zeroing_free(block);
    return nullptr;
  }
  // The copy takes the smaller extent: 64 usable bytes shrunk to 10 copy 10.
  void* moved = ::malloc(size);
  if (moved == nullptr) return nullptr;  // the old block stays, as realloc leaves it
  ::memcpy(moved, block, std::min(size, sys::allocation_size(block)));
  // Only after the copy, since this wipes the source.
  zeroing_free(block);
  return moved;
}

void zeroing_free(void* block) noexcept {
  if (block == nullptr) return;
  ::explicit_bzero(block, sys::allocation_size(block));
  ::free(block);
}

}  // namespace tamrix::http
