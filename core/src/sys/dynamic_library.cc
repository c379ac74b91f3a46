// Opening shared libraries and finding their functions through the dynamic loader.
#include "sys/dynamic_library.h"

#include <dlfcn.h>

namespace tamrix::sys {

Result<DynamicLibrary, std::string> DynamicLibrary::open(const std::string& file, Unload unload) {
  int flags = RTLD_NOW | RTLD_LOCAL;
  // With this flag the dlclose in close() leaves the code mapped, so function pointers from
  // resolve() outlive the object.
  if (unload == Unload::kNever) flags |= RTLD_NODELETE;
  void* handle = ::dlopen(file.c_str(), flags);
  if (handle == nullptr) return unexpected(last_error());
  return DynamicLibrary(handle);
}

Result<DynamicLibrary, std::string> DynamicLibrary::open_loaded(const std::string& file) {
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (handle == nullptr) return unexpected(last_error());
  return DynamicLibrary(handle);
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  // Without this check a self-move would close the handle and leave the object empty.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

std::string DynamicLibrary::last_error() {
  // dlerror clears the error it returns, so a second call in a row yields "unknown reason".
  const char* text = ::dlerror();
  return text != nullptr ? std::string(text) : std::string("unknown reason");
}

// In glibc a null handle is RTLD_DEFAULT, which searches the global scope, hence the need for an
// open library.
void* DynamicLibrary::symbol(const char* name) const { return ::dlsym(handle_, name); }

void DynamicLibrary::close() {
  if (handle_ != nullptr) ::dlclose(std::exchange(handle_, nullptr));
}

}  // namespace tamrix::sys
