// os_error_text: strerror_r in whichever of its two forms the C library offers.
#include "sys/os_error.h"

#include <string.h>

namespace tamrix::sys {
namespace {

// glibc's strerror_r returns the text (GNU form); other systems fill the buffer and return a
// status (XSI form). Overloading on the return type picks the right reading of each without an
// #ifdef, and unlike strerror neither form shares a buffer between threads.
[[maybe_unused]] const char* error_text_of(int status, const char* buffer) {
  return status == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* error_text_of(const char* text, const char* /*buffer*/) {
  return text;
}

}  // namespace

std::string os_error_text(int error_number) {
  char buffer[256] = {};
  const char* text = error_text_of(strerror_r(error_number, buffer, sizeof buffer), buffer);
  std::string out = text;
  out += " (os error ";
  out += std::to_string(error_number);
  out += ')';
  return out;
}

}  // namespace tamrix::sys
