// A hard limit on the time the process spends waiting for the credential store.
#pragma once

#include <chrono>

namespace tamrix::vault {

// Installs the handler of the limit and unblocks SIGALRM, which a caller may have blocked (a
// blocked signal mask survives exec, and would switch the limit off). The handler's line goes to
// `error_fd`, the program's own standard error. Call once, from main, before any thread exists;
// then `start_deadline` and `stop_deadline` may be used.
void prepare_deadline(int error_fd);

// After `limit` from now, unless `stop_deadline` comes first, the process writes "Platform
// failure: the credential store did not answer in time" and a line break to the descriptor
// given to `prepare_deadline` and ends with status 1, whatever it is doing, on whichever thread.
// `limit` must be positive.
// A library call that waits for ever (a stopped store daemon, a prompt nobody answers) cannot be
// cancelled reliably from inside, so only ending the process bounds it.
void start_deadline(std::chrono::seconds limit);
void stop_deadline();

}  // namespace tamrix::vault
