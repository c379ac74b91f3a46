// tamrix-vault: sets, gets or deletes one secret in the platform's credential store, then ends.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "cli.h"
#include "core_dumps.h"
#include "deadline.h"
#include "run_deadline.h"
#include "standard_error.h"
#include "store.h"
#include "timed_store.h"

int main(int argc, char** argv) {
  namespace vault = tamrix::vault;

  // Before any secret is in memory: a crash, or a signal sent to dump core, writes none of it
  // to a file.
  vault::refuse_core_dumps();
  // A reader of standard output that went away must show up as a failed write, which `get`
  // ignores, and never end the run by a signal.
  signal(SIGPIPE, SIG_IGN);
  // The run's one line of standard error is its own: the credential library prints warnings of
  // its own to descriptor 2 (memory it could not lock, for one), and they must not reach the
  // reader as a second line.
  const int error_fd = vault::set_apart_standard_error();
  std::chrono::seconds limit = vault::platform_run_deadline();
  if (limit.count() > 0) vault::prepare_deadline(error_fd);
  vault::StoreOpener open_store =
      [limit]() -> vault::Result<std::unique_ptr<vault::Store>, vault::StoreError> {
    auto store = vault::open_platform_store();
    if (!store || limit.count() == 0) return store;
    return std::unique_ptr<vault::Store>(
        std::make_unique<vault::TimedStore>(std::move(*store), limit));
  };

  // argc is zero when the program was started with an empty argument vector.
  std::vector<std::string_view> args(argc > 0 ? argv + 1 : argv, argv + argc);
  return vault::run(args, open_store, {STDIN_FILENO, STDOUT_FILENO, error_fd});
}
