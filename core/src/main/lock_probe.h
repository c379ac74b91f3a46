// lock_probe: the instance lock probe, reporting on one line whether it got the lock.
#pragma once

#include <string>

#include "base/result.h"

namespace tamrix {

// Why the probe could not run: the lock file could not be opened or created.
struct LockProbeError {
  // The system's description of the failure, with its error number.
  std::string cause;
};

// Opens (creating if need be) the lock file at `path` and tries once to take its exclusive
// advisory lock. Taken: writes "locked\n" to `output`, reads `input` to its end (or to a read
// error) discarding what it reads, then releases the lock. Not taken, for whatever reason:
// writes "busy\n" and does not read `input`. Fails, having written nothing, only when the file
// cannot be opened. The file's content is never touched.
Result<void, LockProbeError> lock_probe(const std::string& path, int input, int output);

}  // namespace tamrix
