// The executable-path stand-in: the /proc/self/exe link, with the Mac's buffer contract.
#include <mach-o/dyld.h>
#include <unistd.h>

#include <cstring>
#include <string>

extern "C" int _NSGetExecutablePath(  // NOLINT(bugprone-reserved-identifier)
    char* buf, std::uint32_t* bufsize) {
  std::string target(4096, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
    if (length < 0) {
      // The Mac's call cannot fail but for the size; an empty path is the nearest honest answer.
      target.clear();
      break;
    }
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      break;
    }
    target.resize(target.size() * 2);
  }
  const auto needed = static_cast<std::uint32_t>(target.size() + 1);
  if (*bufsize < needed) {
    *bufsize = needed;
    return -1;
  }
  std::memcpy(buf, target.c_str(), needed);
  return 0;
}
