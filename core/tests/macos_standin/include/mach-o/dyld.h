// Stand-in for the dynamic loader's executable-path call, declared from Apple's documentation.
#pragma once

#include <cstdint>

extern "C" {

// Copies the path of the main executable, with its terminating NUL, into `buf`, whose size
// `*bufsize` gives. Returns 0 on success, leaving *bufsize as it was; returns -1 when the buffer
// is too small, setting *bufsize to the size needed. The path is the one the program was started
// by: symbolic links in it are not resolved. The stand-in reads /proc/self/exe.
int _NSGetExecutablePath(char* buf,
                         std::uint32_t* bufsize);  // NOLINT(bugprone-reserved-identifier)

}  // extern "C"
