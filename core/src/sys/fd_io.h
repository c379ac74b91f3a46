// Whole reads and writes on a descriptor, whatever kind of file it is and whatever its mode.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"

namespace tamrix::sys {

// Reads up to `size` bytes into `buffer`, waiting until at least one byte or the end of input is
// there; 0 means end of input. Failures are the errno value. Interrupted calls are retried, and a
// descriptor in non-blocking mode (a parent may hand one over) is waited on with poll rather than
// switched to blocking mode, because that mode belongs to the open file, shared with the parent.
Result<std::size_t, int> read_some(int fd, char* buffer, std::size_t size);

// Reads up to `size` bytes into `buffer` if that needs no wait: what is there (0 at end of
// input), or EAGAIN when the read would have to wait (on a pipe: nothing is there yet and the
// writer is still open). Other failures are
// the errno value; interrupted calls are retried. One call where the system has a read that
// declines to wait (Linux: preadv2 with RWF_NOWAIT, on pipes and sockets), else a poll and then
// the read: a read that would wait costs the caller nothing more than a check before it would.
Result<std::size_t, int> read_without_waiting(int fd, char* buffer, std::size_t size);

// The portable form of read_without_waiting: a poll that waits for nothing, then the read if the
// poll found something to read. For systems, and descriptors, without a read that declines to
// wait.
Result<std::size_t, int> read_if_polled_ready(int fd, char* buffer, std::size_t size);

// True when no read of `fd` ever waits: a regular file, where a read returns data or the end
// at once. For anything else (a pipe, a socket, a terminal, a device) false, as it is when `fd`
// cannot be examined.
bool reads_never_wait(int fd);

// Writes as much of `bytes` as `fd`, which must be in non-blocking mode, takes without waiting,
// across partial writes and interruptions; returns how much that was. Failures other than a full
// descriptor are the errno value.
Result<std::size_t, int> write_without_waiting(int fd, std::string_view bytes);

// Puts `fd` in non-blocking mode. The mode belongs to the open file, and so to every process
// that shares it: meant for descriptors of our own, such as a pipe's end made for a child.
// Failures are the errno value.
Result<void, int> set_non_blocking(int fd);

// Writes all of `bytes`, across partial writes, interruptions and non-blocking descriptors.
// Failures are the errno value; how much was written before a failure is not reported.
Result<void, int> write_all(int fd, std::string_view bytes);

}  // namespace tamrix::sys
