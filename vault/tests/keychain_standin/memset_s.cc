// memset_s as C11's bounds-checking interfaces describe it, for the program over the Keychain
// stand-in (glibc has none).
#define __STDC_WANT_LIB_EXT1__ 1  // NOLINT: the standard's switch that declares memset_s
#include <errno.h>
#include <stdint.h>
#include <string.h>

namespace {

// The largest size the function accepts, as the standard advises: half the address space.
constexpr rsize_t kRsizeMax = SIZE_MAX >> 1;

}  // namespace

extern "C" errno_t memset_s(void* s, rsize_t smax, int c, rsize_t n) {
  if (s == nullptr || smax > kRsizeMax) return EINVAL;
  const bool too_many = n > smax;
  const rsize_t count = too_many ? smax : n;
  // Volatile stores: the compiler must make every one of them.
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(s);
  for (rsize_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(c);
  return too_many ? EINVAL : 0;
}
