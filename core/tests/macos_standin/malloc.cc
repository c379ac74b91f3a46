// The malloc_size stand-in: glibc's own answer to the same question.
#include <malloc.h>
#include <malloc/malloc.h>

extern "C" std::size_t malloc_size(const void* ptr) {
  // malloc_usable_size takes a pointer to non-const for no reason of its own: it reads the
  // block's header and changes nothing.
  return ::malloc_usable_size(const_cast<void*>(ptr));
}
