// Spawn descriptors: a spawned child gets descriptors 0, 1 and 2 and no other.
#pragma once

#include <spawn.h>

namespace tamrix::sys {

// Completes `actions`, which already set up descriptors 0, 1 and 2 of the child, so that the
// child gets those three and no other descriptor of this process, whether close-on-exec or
// not; may add to `flags`, the attribute flags the caller then sets. Failures are the errno
// value, and then `actions` must only be destroyed.
int keep_only_standard_descriptors(posix_spawn_file_actions_t& actions, short& flags);

}  // namespace tamrix::sys
