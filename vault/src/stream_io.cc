// read_to_end and write_all over read(2) and write(2).
#include "stream_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace tamrix::vault {
namespace {

// A typical secret (an access token) fits in the first block, so a run usually allocates once.
constexpr std::size_t kFirstBlock = 4096;

}  // namespace

bool read_to_end(int fd, SecretBuffer& into) {
  for (;;) {
    if (into.spare().empty()) {
      std::size_t grown = into.capacity() < kFirstBlock ? kFirstBlock : into.capacity() * 2;
      if (grown <= into.capacity() || !into.reserve(grown)) return false;
    }
    std::span<unsigned char> room = into.spare();
    ssize_t count = read(fd, room.data(), room.size());
    if (count == 0) return true;
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    into.commit(static_cast<std::size_t>(count));
  }
}

bool write_all(int fd, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    ssize_t count = write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
  return true;
}

bool write_all(int fd, std::string_view text) {
  return write_all(fd, std::span<const unsigned char>(
                           reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

}  // namespace tamrix::vault
