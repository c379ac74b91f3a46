// Asking the scheduler for short turns on a processor for the calling thread.
#pragma once

#include <optional>

namespace tamrix::sys {

// The shortest turn on a processor a thread can ask for, in nanoseconds.
inline constexpr unsigned long long kShortTurnNanoseconds = 100'000;

// Asks that the calling thread be given short turns on a processor, of kShortTurnNanoseconds,
// instead of the system's default. A thread that sleeps often and works briefly when woken, such
// as the output writer, then runs soon after it is woken even when every processor is busy: the
// scheduler lets a thread with a shorter turn take the processor from one with a longer one
// rather than making it wait for that turn to end. Its priority (nice value) and share of the
// processors are unchanged. False when the system does not take the request (a kernel that
// predates custom turns on Linux; macOS, which has no such request); the thread runs as before.
bool prefer_short_turns();

// The calling thread's turn on a processor as the system reports it, in nanoseconds: the one
// asked for, or the system's default (0 on Linux when none was asked for). Nothing where the
// system reports none (macOS, a Linux kernel without the call).
std::optional<unsigned long long> turn_nanoseconds();

}  // namespace tamrix::sys
