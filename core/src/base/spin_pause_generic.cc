// spin_pause on processors we have no hint for: nothing, the loop spins on.
#include "base/spin_pause.h"

namespace tamrix {

void spin_pause() {}

}  // namespace tamrix
