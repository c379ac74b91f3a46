// spin_pause on x86-64: the pause instruction.
#include <immintrin.h>

#include "base/spin_pause.h"

namespace tamrix {

void spin_pause() { _mm_pause(); }

}  // namespace tamrix
