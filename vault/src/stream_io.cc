// read_to_end and write_all over read(2) and write(2).
#include "stream_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "secure_zero.h"

namespace tamrix::vault {
namespace {

// A typical secret (an access token) fits in the first block, so a run usually allocates once.
constexpr std::size_t kFirstBlock = 4096;

// Whether `fd` is at its end, told by reading one more byte, which is wiped if there was one.
bool at_end(int fd) {
  for (;;) {
    unsigned char extra = 0;
    ssize_t count = read(fd, &extra, 1);
    secure_zero(&extra, 1);
    if (count < 0 && errno == EINTR) continue;
    return count == 0;
  }
}

}  // namespace

bool read_to_end(int fd, SecretBuffer& into, std::size_t limit) {
  for (;;) {
    if (into.spare().empty()) {
      if (into.size() >= limit) return at_end(fd);
      std::size_t grown = into.capacity() < kFirstBlock ? kFirstBlock : into.capacity() * 2;
      if (grown > limit) grown = limit;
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
