// Loading libcurl at run time and resolving the functions the client calls.
#include "http/curl_library.h"

#include <utility>

#include "http/zeroing_memory.h"

namespace tamrix::http {

#ifndef TAMRIX_CURL_LIBRARY
#error "TAMRIX_CURL_LIBRARY must be set by the build"
#endif

namespace {

constexpr const char* kCannotLoad = "Could not load libcurl: ";
constexpr const char* kCannotStart = "Could not start libcurl";

bool resolve_all(const sys::DynamicLibrary& library, CurlApi& api) {
  return library.resolve("curl_global_init_mem", api.global_init_mem) &&
         library.resolve("curl_global_cleanup", api.global_cleanup) &&
         library.resolve("curl_easy_init", api.easy_init) &&
         library.resolve("curl_easy_cleanup", api.easy_cleanup) &&
         library.resolve("curl_easy_setopt", api.easy_setopt) &&
         library.resolve("curl_easy_strerror", api.easy_strerror) &&
         library.resolve("curl_multi_init", api.multi_init) &&
         library.resolve("curl_multi_cleanup", api.multi_cleanup) &&
         library.resolve("curl_multi_setopt", api.multi_setopt) &&
         library.resolve("curl_multi_add_handle", api.multi_add_handle) &&
         library.resolve("curl_multi_remove_handle", api.multi_remove_handle) &&
         library.resolve("curl_multi_socket_action", api.multi_socket_action) &&
         library.resolve("curl_multi_info_read", api.multi_info_read) &&
         library.resolve("curl_multi_strerror", api.multi_strerror) &&
         library.resolve("curl_slist_append", api.slist_append) &&
         library.resolve("curl_slist_free_all", api.slist_free_all);
}

}  // namespace

CurlLibrary::CurlLibrary() : CurlLibrary(TAMRIX_CURL_LIBRARY) {}

CurlLibrary::CurlLibrary(std::string file) : file_(std::move(file)) {}

CurlLibrary::~CurlLibrary() {
  // The library itself is closed afterwards, as library_ goes.
  if (initialised_) api_.global_cleanup();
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
  auto opened = sys::DynamicLibrary::open(file_, sys::DynamicLibrary::Unload::kNever);
  if (!opened.has_value()) {
    failure_ = kCannotLoad + opened.error();
    return;
  }
  library_ = std::move(opened).value();
  if (!resolve_all(library_, api_)) {
    failure_ = kCannotLoad + sys::DynamicLibrary::last_error();
    return;
  }
  openssl_ = OpenSslBackend::attach();
  api_.openssl = &openssl_;
  if (api_.global_init_mem(CURL_GLOBAL_DEFAULT, zeroing_malloc, zeroing_free, zeroing_realloc,
                           zeroing_strdup, zeroing_calloc) != CURLE_OK) {
    failure_ = kCannotStart;
    return;
  }
  initialised_ = true;
}

}  // namespace tamrix::http
