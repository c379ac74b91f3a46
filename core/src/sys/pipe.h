// Pipe: the two ends of a new pipe, each with its own owner.
#pragma once

#include <cstddef>
#include <optional>

#include "base/result.h"
#include "sys/unique_fd.h"

namespace tamrix::sys {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// A new pipe whose ends are closed on exec, so that no child started meanwhile by another thread
// inherits them (a stray write end would keep the reader from ever seeing the end of input).
// Failures are the errno value.
Result<Pipe, int> make_pipe();

// Widens the buffer of the pipe that `fd` is an end of to at least `bytes`, where the system lets
// a process set it (Linux), and returns the buffer's size afterwards. A buffer that is already as
// large is left as it is, and so is one the system will not widen (an ordinary user whose pipes
// hold their whole share of memory, or `bytes` above the system's most for one pipe). Nothing
// when `fd` is not a pipe or the system has no such setting (macOS, whose pipes grow on their
// own). The buffer belongs to the pipe, and so to both of its ends, in every process.
std::optional<std::size_t> widen_pipe(int fd, std::size_t bytes);

}  // namespace tamrix::sys
