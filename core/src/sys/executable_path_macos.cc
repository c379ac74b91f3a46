// executable_path on macOS: the path the dynamic loader recorded at start.
#include <mach-o/dyld.h>

#include <cstdint>
#include <string>

#include "sys/executable_path.h"

namespace tamrix::sys {

std::optional<std::filesystem::path> executable_path() {
  // _NSGetExecutablePath answers -1 with the size it needs (its NUL included) when the buffer is
  // short, so a second call with that size succeeds; the loop only guards against an answer that
  // keeps growing. The path is the one the program was started by, symbolic links and all, which
  // is what its callers want: the folder it was started from.
  std::uint32_t size = 256;
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string buffer(size, '\0');
    std::uint32_t asked = size;
    if (::_NSGetExecutablePath(buffer.data(), &asked) == 0) {
      const std::size_t length = buffer.find('\0');
      if (length == 0 || length == std::string::npos) return std::nullopt;
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (asked <= size) return std::nullopt;
    size = asked;
  }
  return std::nullopt;
}

}  // namespace tamrix::sys
