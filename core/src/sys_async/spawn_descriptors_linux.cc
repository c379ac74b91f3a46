// Spawn descriptors on glibc: a closefrom action after the three standard descriptors.
#include "sys_async/spawn_descriptors.h"

namespace tamrix::sys {

// Our own descriptors are all close-on-exec, but a library's may not be.
int keep_only_standard_descriptors(posix_spawn_file_actions_t& actions, short& /*flags*/) {
  return posix_spawn_file_actions_addclosefrom_np(&actions, 3);
}

}  // namespace tamrix::sys
