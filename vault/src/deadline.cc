// The run deadline: alarm(2) with a handler that uses only async-signal-safe calls.
#include "deadline.h"

#include <signal.h>
#include <unistd.h>

#include <cassert>

namespace tamrix::vault {
namespace {

constexpr char kMessage[] = "Platform failure: the credential store did not answer in time\n";

// Set once before the first alarm can fire, and only read by the handler afterwards.
volatile sig_atomic_t error_descriptor = STDERR_FILENO;

extern "C" void on_deadline(int) {
  // write and _exit are async-signal-safe; stdio, exit() and the heap are not, and the
  // interrupted code may hold their locks.
  ssize_t written = write(error_descriptor, kMessage, sizeof kMessage - 1);
  static_cast<void>(written);
  _exit(1);
}

}  // namespace

void prepare_deadline(int error_fd) {
  error_descriptor = error_fd;
  struct sigaction action = {};
  action.sa_handler = on_deadline;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  // Threads started later (GDBus's worker) inherit this mask, so none of them blocks the
  // signal either; whichever thread takes it, the handler ends the process.
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarm_only, nullptr);
}

void start_deadline(std::chrono::seconds limit) {
  assert(limit.count() > 0);
  alarm(static_cast<unsigned>(limit.count()));
}

void stop_deadline() { alarm(0); }

}  // namespace tamrix::vault
