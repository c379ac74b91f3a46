// lock_probe: open, flock, report, hold until input ends.
#include "main/lock_probe.h"

#include <array>
#include <string_view>

#include "sys/fd_io.h"
#include "sys/file_lock.h"
#include "sys/os_error.h"

namespace tamrix {
namespace {

// The probe's whole output: one of these lines.
constexpr std::string_view kLocked = "locked\n";
constexpr std::string_view kBusy = "busy\n";

void hold_until_end_of_input(int input) {
  std::array<char, 8192> discarded;
  for (;;) {
    const auto got = sys::read_some(input, discarded.data(), discarded.size());
    if (!got.has_value() || *got == 0) {
      return;
    }
  }
}

}  // namespace

Result<void, LockProbeError> lock_probe(const std::string& path, int input, int output) {
  auto lock_file = sys::FileLock::open(path);
  if (!lock_file.has_value()) {
    return unexpected(LockProbeError{sys::os_error_text(lock_file.error())});
  }
  // A failed write of the answer is not a reason to behave differently: the lock, held or not,
  // is what the caller's pipe to our input stands for.
  if (lock_file->try_lock_exclusive()) {
    static_cast<void>(sys::write_all(output, kLocked));
    hold_until_end_of_input(input);
  } else {
    static_cast<void>(sys::write_all(output, kBusy));
  }
  return {};
}

}  // namespace tamrix
