// <string.h> with C11's memset_s, which macOS declares and glibc does not: the system's header,
// then the declaration the program's macOS zeroing file expects. Seen only by that file and the
// definition, in the build of the program over the Keychain stand-in.
#pragma once

#include <stddef.h>
#include_next <string.h>

#if defined(__STDC_WANT_LIB_EXT1__) && __STDC_WANT_LIB_EXT1__ == 1
#ifdef __cplusplus
extern "C" {
#endif

typedef int errno_t;
typedef size_t rsize_t;

// Sets the first n of the smax bytes at s to c, as a write that is never optimised away. Fails
// with EINVAL, writing nothing, when s is null or smax exceeds RSIZE_MAX; when n exceeds smax
// (or RSIZE_MAX), it sets all smax bytes and fails with EINVAL.
errno_t memset_s(void* s, rsize_t smax, int c, rsize_t n);

#ifdef __cplusplus
}
#endif
#endif
