// tamrix-with-descriptor-limit LIMIT PROGRAM [ARGS...]: runs PROGRAM with both the soft and the
// hard limit on open descriptors set to LIMIT, so that the program cannot raise the soft one past
// it. Exit status 96 when the limit cannot be set or PROGRAM cannot be run.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  constexpr int kCannotRun = 96;
  if (argc < 3) {
    std::fputs("usage: tamrix-with-descriptor-limit LIMIT PROGRAM [ARGS...]\n", stderr);
    return kCannotRun;
  }
  const rlim_t limit = std::strtoul(argv[1], nullptr, 10);
  const struct rlimit both = {limit, limit};
  if (::setrlimit(RLIMIT_NOFILE, &both) != 0) {
    std::perror("setrlimit");
    return kCannotRun;
  }
  ::execv(argv[2], argv + 2);
  std::perror("execv");
  return kCannotRun;
}
