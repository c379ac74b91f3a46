// platform_run_deadline for the Secret Service store.
#include "run_deadline.h"

namespace tamrix::vault {

// The deadline stays below D-Bus's own 25 s per call, so a daemon that holds its bus name but
// never answers (stopped, or hung in a prompt) ends the run here rather than after one or more
// of those timeouts, and never hangs tamrix-core, which waits for as long as the helper runs.
std::chrono::seconds platform_run_deadline() { return std::chrono::seconds{20}; }

}  // namespace tamrix::vault
