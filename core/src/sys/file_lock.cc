// FileLock: open(2) with O_CREAT and O_CLOEXEC, flock(2) with LOCK_EX | LOCK_NB.
#include "sys/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>

namespace tamrix::sys {

Result<FileLock, int> FileLock::open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return unexpected(errno);
  }
  return FileLock(UniqueFd(fd));
}

bool FileLock::try_lock_exclusive() {
  int status;
  do {
    status = ::flock(fd_.get(), LOCK_EX | LOCK_NB);
  } while (status != 0 && errno == EINTR);
  return status == 0;
}

}  // namespace tamrix::sys
