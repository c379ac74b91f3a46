// A hard limit on the run time of the whole process.
#pragma once

#include <chrono>

namespace tamrix::vault {

// After `limit`, the process writes "Platform failure: the credential store did not answer in
// time" and a line break to standard error and ends with status 1, whatever it is doing, on
// whichever thread. Call once, from main, before anything may block; `limit` must be positive.
// A library call that waits for ever (a stopped store daemon, a prompt nobody answers) cannot be
// cancelled reliably from inside, so only ending the process bounds it.
void arm_deadline(std::chrono::seconds limit);

}  // namespace tamrix::vault
