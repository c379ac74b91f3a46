// Exit watch: a descriptor that turns readable once a given child process has ended.
#pragma once

#include <sys/types.h>

#include "base/result.h"
#include "sys/unique_fd.h"

namespace tamrix::sys {

// A new descriptor, close-on-exec, that turns readable once child `pid` has ended, for a
// reactor to wait on; the child stays unreaped, for the caller's waitpid. `pid` must be a child
// of this process not reaped yet. ESRCH means the child has ended already and could not be
// watched: reap it now. Any other failure (the errno value) means that this system cannot watch
// it, and the caller must check again from time to time instead.
Result<UniqueFd, int> open_exit_watch(pid_t pid);

// Takes what the watch `watch` has pending, without blocking, after it turned readable. It
// does not reap the child.
void drain_exit_watch(int watch);

}  // namespace tamrix::sys
