// DynamicLibrary: the owner of a shared library opened at run time, and the functions found in it.
#pragma once

#include <string>
#include <utility>

#include "base/result.h"

namespace tamrix::sys {

// Owns one handle of the dynamic loader (or none) and closes it on destruction. Move-only. The
// libcurl and ICU loaders use it: both libraries are opened on first use rather than linked,
// which keeps their start-up cost out of every run that never needs them.
class DynamicLibrary {
 public:
  // What becomes of the library's code when the handle is closed.
  enum class Unload {
    kAllowed,  // the loader may unmap it once no handle is left
    kNever,    // it stays mapped for the life of the process (RTLD_NODELETE)
  };

  // Opens `file` as the loader would (a bare name is searched for, a path used as it is),
  // resolving every symbol at once and keeping them out of the global namespace. Fails with the
  // loader's own description of why.
  static Result<DynamicLibrary, std::string> open(const std::string& file, Unload unload);
  // A further handle on `file` when the process has it loaded already (a library another one
  // brought in), loading nothing; fails when it is not there. The library stays mapped at least
  // as long as the handle.
  static Result<DynamicLibrary, std::string> open_loaded(const std::string& file);

  DynamicLibrary() = default;
  DynamicLibrary(DynamicLibrary&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)) {}
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  ~DynamicLibrary() { close(); }

  // Sets `slot` to the function `name` of this library, which must be open; false when it has no
  // such symbol (last_error() then says so). `Function` is the function's pointer type, which
  // the caller takes from the library's own declaration.
  template <typename Function>
  bool resolve(const char* name, Function& slot) const {
    void* found = symbol(name);
    if (found == nullptr) return false;
    // POSIX guarantees that a function's address returned by dlsym converts back to its type.
    slot = reinterpret_cast<Function>(found);
    return true;
  }

  // Gives the handle up without closing it: the library stays loaded for the rest of the process.
  void keep_loaded() { handle_ = nullptr; }

  // The loader's description of its last failure on this thread, "unknown reason" when it has
  // none.
  static std::string last_error();

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void* symbol(const char* name) const;
  void close();

  void* handle_ = nullptr;
};

}  // namespace tamrix::sys
