// A pause for a thread that spins on a value another thread will change.
#pragma once

namespace tamrix {

// Tells the processor that the calling thread is spinning, so that the spin draws less power,
// leaves more of a shared core to its other thread and leaves the loop sooner once the value
// changes. Does nothing where the processor has no such hint.
void spin_pause();

}  // namespace tamrix
