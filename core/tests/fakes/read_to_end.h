// read_to_end: what a test's pipe carries until its write end closes.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <string>

namespace tamrix::fakes {

// Everything read from `fd` until the end of input or a read error.
inline std::string read_to_end(int fd) {
  std::string all;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return all;
    all.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace tamrix::fakes
