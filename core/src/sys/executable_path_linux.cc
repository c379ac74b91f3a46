// executable_path on Linux: the /proc/self/exe link.
#include <unistd.h>

#include <string>

#include "sys/executable_path.h"

namespace tamrix::sys {

std::optional<std::filesystem::path> executable_path() {
  // readlink does not say whether it cut the target short, so the buffer grows until the target
  // leaves room to spare.
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return std::filesystem::path(target);
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace tamrix::sys
