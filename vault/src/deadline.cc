// arm_deadline: alarm(2) with a handler that uses only async-signal-safe calls.
#include "deadline.h"

#include <signal.h>
#include <unistd.h>

#include <cassert>

namespace tamrix::vault {
namespace {

constexpr char kMessage[] = "Platform failure: the credential store did not answer in time\n";

extern "C" void on_deadline(int) {
  // write and _exit are async-signal-safe; stdio, exit() and the heap are not, and the
  // interrupted code may hold their locks.
  ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  static_cast<void>(written);
  _exit(1);
}

}  // namespace

void arm_deadline(std::chrono::seconds limit) {
  assert(limit.count() > 0);
  struct sigaction action = {};
  action.sa_handler = on_deadline;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  alarm(static_cast<unsigned>(limit.count()));
}

}  // namespace tamrix::vault
