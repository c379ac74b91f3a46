// secure_zero through C11's memset_s (macOS, which has no explicit_bzero).
#define __STDC_WANT_LIB_EXT1__ 1  // NOLINT: the standard's switch that declares memset_s
#include <string.h>

#include "secure_zero.h"

namespace tamrix::vault {

void secure_zero(void* block, std::size_t size) { memset_s(block, size, 0, size); }

}  // namespace tamrix::vault
