// The time limit on waiting for the platform's credential store.
#pragma once

#include <chrono>

namespace tamrix::vault {

// How long one store operation may wait for the store before the run ends as a platform
// failure, or zero for no limit. Defined in the run_deadline file of the platform's store, apart
// from the store itself, so that tests can link a program with a shorter limit.
std::chrono::seconds platform_run_deadline();

}  // namespace tamrix::vault
