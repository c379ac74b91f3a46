// Pipe: the two ends of a new pipe, each with its own owner.
#pragma once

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

}  // namespace tamrix::sys
