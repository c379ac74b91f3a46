// platform_run_deadline for the Keychain store.
#include "run_deadline.h"

namespace tamrix::vault {

// No limit: the system may ask the user to allow access to the keychain, and the user takes
// the time they take.
std::chrono::seconds platform_run_deadline() { return std::chrono::seconds{0}; }

}  // namespace tamrix::vault
