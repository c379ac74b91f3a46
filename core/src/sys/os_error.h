// The operating system's description of an error number, in the form users are shown.
#pragma once

#include <string>

namespace tamrix::sys {

// "No such file or directory (os error 2)": the system's text for `error_number`, then the number.
// Safe to call from several threads at once.
std::string os_error_text(int error_number);

}  // namespace tamrix::sys
