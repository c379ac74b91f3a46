// FileLock: an open lock file and the exclusive advisory lock that may be taken on it.
#pragma once

#include <string>

#include "base/result.h"
#include "sys/unique_fd.h"

namespace tamrix::sys {

// An open lock file. The lock, once taken, belongs to the open file (BSD flock semantics) and is
// released when the FileLock is destroyed, or by the system when the process ends in any way.
// The file's content is never read or written.
class FileLock {
 public:
  // Opens `path` for writing, creating it with mode 0666 (less the umask) if it does not exist,
  // neither truncating nor appending; the descriptor is not inherited by child processes.
  // Failures are the errno value.
  static Result<FileLock, int> open(const std::string& path);

  // Tries once, without waiting, to take the exclusive lock on the whole file. False when another
  // holder has it or the lock call fails for any other reason.
  bool try_lock_exclusive();

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
};

}  // namespace tamrix::sys
