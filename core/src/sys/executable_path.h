// executable_path: where the running program's file is.
#pragma once

#include <filesystem>
#include <optional>

namespace tamrix::sys {

// The path of the running executable as the system reports it, or nothing when the system does
// not say. Read anew at each call. Nothing here resolves symbolic links: on Linux the kernel
// reports the file itself, on macOS the path the program was started by, which may be a link.
std::optional<std::filesystem::path> executable_path();

}  // namespace tamrix::sys
