// Whole-stream reads and writes on file descriptors, with no stdio buffer in between.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "secret_buffer.h"

namespace tamrix::vault {

// Reads `fd` to its end, straight into `into` (no other copy of the bytes is made), taking at
// most `limit` bytes. False when a read fails, memory runs out or `fd` holds more than `limit`
// bytes; what was read so far stays in `into` (at most `limit` bytes, plus none of the rest).
[[nodiscard]] bool read_to_end(int fd, SecretBuffer& into, std::size_t limit);

// Writes all of `bytes` to `fd` with write(2), resuming after short writes and interruptions.
// False when a write fails, for instance on a closed pipe (SIGPIPE must be ignored).
[[nodiscard]] bool write_all(int fd, std::span<const unsigned char> bytes);
[[nodiscard]] bool write_all(int fd, std::string_view text);

}  // namespace tamrix::vault
