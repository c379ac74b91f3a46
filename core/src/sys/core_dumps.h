// Keeping the process's memory, and the tokens in it, out of core files.
#pragma once

namespace tamrix::sys {

// Marks the whole process as one whose memory is never written to a core file, whatever core
// size limit it was started with. On Linux the process becomes not dumpable, which also keeps
// debuggers of the same user from attaching; on macOS its core size limits drop to zero for good,
// and keeping debuggers out is left to the hardened runtime it is signed with. Call once, from
// main, at start.
void refuse_core_dumps();

}  // namespace tamrix::sys
