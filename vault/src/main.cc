// tamrix-vault: sets, gets or deletes one secret in the platform's credential store, then ends.
#include <signal.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "cli.h"
#include "deadline.h"
#include "store.h"

int main(int argc, char** argv) {
  using tamrix::vault::platform_run_deadline;

  // A reader of standard output that went away must show up as a failed write, which `get`
  // ignores, and never end the run by a signal.
  signal(SIGPIPE, SIG_IGN);
  if (platform_run_deadline().count() > 0) tamrix::vault::arm_deadline(platform_run_deadline());

  // argc is zero when the program was started with an empty argument vector.
  std::vector<std::string_view> args(argc > 0 ? argv + 1 : argv, argv + argc);
  return tamrix::vault::run(args, tamrix::vault::open_platform_store,
                            {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO});
}
