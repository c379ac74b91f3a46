// spin_pause on 64-bit Arm: the yield hint.
#include "base/spin_pause.h"

namespace tamrix {

void spin_pause() { asm volatile("yield" ::: "memory"); }

}  // namespace tamrix
