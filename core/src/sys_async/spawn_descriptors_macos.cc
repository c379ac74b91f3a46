// Spawn descriptors on macOS: POSIX_SPAWN_CLOEXEC_DEFAULT, with 0, 1 and 2 named explicitly.
#include "sys_async/spawn_descriptors.h"

namespace tamrix::sys {

// With POSIX_SPAWN_CLOEXEC_DEFAULT the child keeps only the descriptors that the file actions
// name, and every other one is closed at exec, close-on-exec or not: a library's stray
// descriptor, or a pipe another thread has just made and not yet marked (sys/pipe_macos.cc
// relies on this). Each standard descriptor is named once more by a dup2 onto itself, which
// keeps it open across the exec with close-on-exec cleared, so the three stay the child's
// however the earlier actions set them up (one left as this process's own would be closed).
int keep_only_standard_descriptors(posix_spawn_file_actions_t& actions, short& flags) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (const int failed = posix_spawn_file_actions_adddup2(&actions, fd, fd)) return failed;
  }
  flags = static_cast<short>(flags | POSIX_SPAWN_CLOEXEC_DEFAULT);
  return 0;
}

}  // namespace tamrix::sys
