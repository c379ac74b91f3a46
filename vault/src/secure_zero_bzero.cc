// secure_zero through explicit_bzero (glibc, the BSDs).
#include <string.h>

#include "secure_zero.h"

namespace tamrix::vault {

void secure_zero(void* block, std::size_t size) { explicit_bzero(block, size); }

}  // namespace tamrix::vault
