// tamrix-core: the JSON-RPC service over standard input and output, or the instance lock probe.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_config.h"
#include "base/utf8.h"
#include "http/proxy_settings.h"
#include "main/lock_probe.h"
#include "main/runtime.h"
#include "main/service.h"
#include "sys/core_dumps.h"
#include "sys/descriptor_limit.h"
#include "sys/fd_io.h"
#include "sys/os_error.h"
#include "sys/standard_descriptors.h"

namespace {

constexpr int kStartupFailure = 101;
constexpr std::string_view kRuntimeFailure = "Failed building the Runtime: ";
constexpr std::string_view kLockFileFailure = "tamrix-core: could not open lock file ";
constexpr std::string_view kNoNullDevice =
    "a standard stream is closed and /dev/null cannot be opened: ";

// One diagnostic line on standard error; there is nothing to do if even that fails.
void report(std::string_view first, std::string_view second, std::string_view third = {}) {
  std::string line;
  line.append(first).append(second).append(third).append("\n");
  static_cast<void>(tamrix::sys::write_all(STDERR_FILENO, line));
}

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The account set-up's variables, read once at start-up and handed down as plain values, and the
// reader of the process environment for TAMRIX_VAULT, which is read anew at every vault run.
// getenv is safe from any thread as long as nothing changes the environment, and nothing in
// tamrix-core does.
tamrix::account::AccountEnvironment account_environment() {
  tamrix::account::AccountEnvironment env;
  env.account_url = variable("TAMRIX_ACCOUNT_URL");
  if (env.account_url.has_value() && !tamrix::is_valid_utf8(*env.account_url)) {
    // Not valid text: treated as though it were unset.
    env.account_url.reset();
  }
  env.code_home = variable("TAMRIX_CODE_HOME");
  env.home = variable("HOME");
  env.proxies = tamrix::http::ProxySettings::from_environment();
  env.reader = [](std::string_view name) { return variable(std::string(name).c_str()); };
  return env;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a descriptor: the runtime's eventfd on descriptor 0 would be read as
  // standard input (a wait that never ends), a lock file on descriptor 1 written as output.
  auto standard = tamrix::sys::open_closed_standard_descriptors();
  if (!standard.has_value()) {
    report(kRuntimeFailure, kNoNullDevice, tamrix::sys::os_error_text(standard.error()));
    return kStartupFailure;
  }
  // Tokens pass through this process's memory; a crash must not write them to a core file.
  tamrix::sys::refuse_core_dumps();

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

  // Every request in flight may hold a connection and a vault helper's pipes; the soft limit
  // some systems start programs with (256 on macOS) is far below what the service may use.
  tamrix::sys::raise_descriptor_limit();
  auto served = tamrix::serve(**runtime, account_environment(), STDIN_FILENO, STDOUT_FILENO);
  if (!served.has_value()) {
    report(kRuntimeFailure, served.error());
    return kStartupFailure;
  }
  return 0;
}
