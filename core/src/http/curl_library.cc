// Loading libcurl at run time and resolving the functions the client calls.
#include "http/curl_library.h"

#include <dlfcn.h>

#include <utility>

namespace tamrix::http {

#ifndef TAMRIX_CURL_LIBRARY
#error "TAMRIX_CURL_LIBRARY must be set by the build"
#endif

namespace {

constexpr const char* kCannotLoad = "Could not load libcurl: ";
constexpr const char* kCannotStart = "Could not start libcurl";

// The loader's own description of its last failure on this thread.
std::string loader_error() {
  const char* text = ::dlerror();
  return text != nullptr ? std::string(text) : std::string("unknown reason");
}

template <typename Function>
bool resolve(void* handle, const char* name, Function& slot) {
  void* symbol = ::dlsym(handle, name);
  if (symbol == nullptr) return false;
  // POSIX guarantees that a function's address returned by dlsym converts back to its type.
  slot = reinterpret_cast<Function>(symbol);
  return true;
}

bool resolve_all(void* handle, CurlApi& api) {
  return resolve(handle, "curl_global_init", api.global_init) &&
         resolve(handle, "curl_global_cleanup", api.global_cleanup) &&
         resolve(handle, "curl_easy_init", api.easy_init) &&
         resolve(handle, "curl_easy_cleanup", api.easy_cleanup) &&
         resolve(handle, "curl_easy_setopt", api.easy_setopt) &&
         resolve(handle, "curl_easy_strerror", api.easy_strerror) &&
         resolve(handle, "curl_multi_init", api.multi_init) &&
         resolve(handle, "curl_multi_cleanup", api.multi_cleanup) &&
         resolve(handle, "curl_multi_setopt", api.multi_setopt) &&
         resolve(handle, "curl_multi_add_handle", api.multi_add_handle) &&
         resolve(handle, "curl_multi_remove_handle", api.multi_remove_handle) &&
         resolve(handle, "curl_multi_socket_action", api.multi_socket_action) &&
         resolve(handle, "curl_multi_info_read", api.multi_info_read) &&
         resolve(handle, "curl_multi_strerror", api.multi_strerror) &&
         resolve(handle, "curl_slist_append", api.slist_append) &&
         resolve(handle, "curl_slist_free_all", api.slist_free_all);
}

}  // namespace

CurlLibrary::CurlLibrary() : CurlLibrary(TAMRIX_CURL_LIBRARY) {}

CurlLibrary::CurlLibrary(std::string file) : file_(std::move(file)) {}

CurlLibrary::~CurlLibrary() {
  if (initialised_) api_.global_cleanup();
  if (handle_ != nullptr) ::dlclose(handle_);
}

Result<const CurlApi*, std::string> CurlLibrary::load() {
  std::call_once(once_, [this] { open(); });
  if (!initialised_) return unexpected(failure_);
  return &api_;
}

void CurlLibrary::open() {
  // RTLD_NODELETE keeps libcurl's code mapped after dlclose: a name lookup that is still running
  // when its transfer is dropped goes on in a detached thread of libcurl's threaded resolver, and
  // must have code to return to. RTLD_LOCAL keeps its symbols out of the global namespace.
  handle_ = ::dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle_ == nullptr) {
    failure_ = kCannotLoad + loader_error();
    return;
  }
  if (!resolve_all(handle_, api_)) {
    failure_ = kCannotLoad + loader_error();
    return;
  }
  if (api_.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    failure_ = kCannotStart;
    return;
  }
  initialised_ = true;
}

}  // namespace tamrix::http
