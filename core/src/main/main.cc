// tamrix-core: the JSON-RPC service over standard input and output, or the instance lock probe.
#include <signal.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "main/lock_probe.h"
#include "main/runtime.h"
#include "main/service.h"
#include "sys/fd_io.h"

namespace {

constexpr int kStartupFailure = 101;
constexpr std::string_view kRuntimeFailure = "Failed building the Runtime: ";
constexpr std::string_view kLockFileFailure = "tamrix-core: could not open lock file ";

// One diagnostic line on standard error; there is nothing to do if even that fails.
void report(std::string_view first, std::string_view second, std::string_view third = {}) {
  std::string line;
  line.append(first).append(second).append(third).append("\n");
  static_cast<void>(tamrix::sys::write_all(STDERR_FILENO, line));
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that closes our standard output must show up as a failed write, which the service
  // survives, not as a signal that ends the process.
  ::signal(SIGPIPE, SIG_IGN);

  auto runtime = tamrix::Runtime::create();
  if (!runtime.has_value()) {
    report(kRuntimeFailure, runtime.error());
    return kStartupFailure;
  }

  if (argc == 3 && std::string_view(argv[1]) == "lock-probe") {
    const std::string path = argv[2];
    auto probed = tamrix::lock_probe(path, STDIN_FILENO, STDOUT_FILENO);
    if (!probed.has_value()) {
      report(kLockFileFailure, path, ": " + probed.error().cause);
      return kStartupFailure;
    }
    return 0;
  }

  auto served = tamrix::serve(**runtime, STDIN_FILENO, STDOUT_FILENO);
  if (!served.has_value()) {
    report(kRuntimeFailure, served.error());
    return kStartupFailure;
  }
  return 0;
}
