// platform_run_deadline for tamrix-vault-short-deadline: the Secret Service store's limit cut to
// three seconds, still far above the tenth of a second a healthy store takes.
#include "run_deadline.h"

namespace tamrix::vault {

std::chrono::seconds platform_run_deadline() { return std::chrono::seconds{3}; }

}  // namespace tamrix::vault
