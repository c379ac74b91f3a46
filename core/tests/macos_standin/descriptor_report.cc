// descriptor-report FILE: writes to FILE the numbers of the descriptors this program started
// with, one a line. The spawn stand-in's tests run it to see what a child was given.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // Looked at before anything is opened, so that the report holds what the spawn left.
  constexpr int kHighest = 1024;
  std::vector<int> open_at_start;
  for (int fd = 0; fd <= kHighest; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) open_at_start.push_back(fd);
  }
  std::string report;
  for (const int fd : open_at_start) report += std::to_string(fd) + "\n";
  const int out = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return 1;
  const bool written =
      ::write(out, report.data(), report.size()) == static_cast<ssize_t>(report.size());
  return ::close(out) == 0 && written ? 0 : 1;
}
