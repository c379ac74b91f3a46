// Stand-in for reading kernel values by name, declared from Apple's documentation.
#pragma once

#include <cstddef>

extern "C" {

// Reads the value named `name` into `oldp`, whose size `*oldlenp` gives, and sets *oldlenp to
// the value's size; with `oldp` null it only sets *oldlenp. Returns 0, or -1 with errno: ENOENT
// for a name it does not know, ENOMEM when *oldlenp is too short for the value, EPERM for an
// attempt to set a value (`newp`), which the stand-in's values never allow, and EINVAL for a
// null `oldlenp`.
//
// The stand-in knows these int values, read from Linux: hw.activecpu (the processors of the
// calling thread's affinity mask), hw.logicalcpu (the processors online), kern.maxfilesperproc
// (the process's hard limit on open descriptors).
int sysctlbyname(const char* name, void* oldp, std::size_t* oldlenp, void* newp,
                 std::size_t newlen);

}  // extern "C"
