// set_apart_standard_error, in a child process each time, since it rewires descriptor 2.
#include "standard_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace tamrix::vault {
namespace {

struct Report {
  std::string err;    // what reached the pipe that was descriptor 2
  std::string facts;  // what the child found, one word per check that failed
  int status = -1;
};

std::string read_all(int fd) {
  std::string bytes;
  char chunk[4096];
  ssize_t count;
  while ((count = read(fd, chunk, sizeof chunk)) > 0 || (count < 0 && errno == EINTR)) {
    if (count > 0) bytes.append(chunk, static_cast<std::size_t>(count));
  }
  return bytes;
}

bool is_null_device(int fd) {
  struct stat seen {};
  struct stat null {};
  return fstat(fd, &seen) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(seen.st_mode) &&
         seen.st_rdev == null.st_rdev;
}

// In a child whose descriptor 2 is a pipe to us, closes `closed`, sets standard error apart and
// writes "own" through the copy and "library" through descriptor 2.
Report run_in_child(const std::vector<int>& closed) {
  Report report;
  int err[2];
  int facts[2];
  if (pipe(err) != 0 || pipe(facts) != 0) return report;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], STDERR_FILENO);
    close(err[0]);
    close(err[1]);
    close(facts[0]);
    for (int fd : closed) close(fd);
    const bool error_was_open = fcntl(STDERR_FILENO, F_GETFD) != -1;
    const int own = set_apart_standard_error();
    std::string found;
    if (error_was_open != (own >= 0)) found += "copy-presence ";
    if (own >= 0 && own <= STDERR_FILENO) found += "copy-number ";
    if (own >= 0 && (fcntl(own, F_GETFD) & FD_CLOEXEC) == 0) found += "copy-inherited ";
    if (!is_null_device(STDERR_FILENO)) found += "not-null ";
    if ((fcntl(STDERR_FILENO, F_GETFD) & FD_CLOEXEC) != 0) found += "null-close-on-exec ";
    for (int fd : closed) {
      if (fd != STDERR_FILENO && fcntl(fd, F_GETFD) != -1) found += "filled-" + std::to_string(fd);
    }
    // Failures show in what the parent reads; the results are of no further use here.
    ssize_t written = write(facts[1], found.data(), found.size());
    written = write(own, "own\n", 4);
    written = write(STDERR_FILENO, "library\n", 8);
    static_cast<void>(written);
    _exit(0);
  }
  close(err[1]);
  close(facts[1]);
  report.facts = read_all(facts[0]);
  report.err = read_all(err[0]);
  close(facts[0]);
  close(err[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    report.status = WEXITSTATUS(status);
  }
  return report;
}

TEST(StandardError, OnlyTheProgramsOwnLineReachesIt) {
  const struct {
    const char* name;
    std::vector<int> closed;
    std::string err;
  } cases[] = {
      {"all open", {}, "own\n"},
      // The copy must not take the number of a closed input or output.
      {"input and output closed", {STDIN_FILENO, STDOUT_FILENO}, "own\n"},
      // Nowhere for the line to go, yet descriptor 2 is filled, not left for a library to take.
      {"standard error closed", {STDERR_FILENO}, ""},
      {"everything closed", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Report report = run_in_child(c.closed);
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.facts, "");
    EXPECT_EQ(report.err, c.err);
  }
}

}  // namespace
}  // namespace tamrix::vault
