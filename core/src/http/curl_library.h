// CurlLibrary: libcurl, loaded into the process when the first request needs it.
#pragma once

#include <curl/curl.h>

#include <mutex>
#include <string>

#include "base/result.h"
#include "http/openssl_backend.h"
#include "sys/dynamic_library.h"

namespace tamrix::http {

// The libcurl functions the client calls, each with the type its declaration in libcurl's headers
// gives it. Every call into libcurl goes through this table.
struct CurlApi {
  decltype(&::curl_global_init_mem) global_init_mem;
  decltype(&::curl_global_cleanup) global_cleanup;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_setopt) multi_setopt;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_socket_action) multi_socket_action;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_strerror) multi_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  // Not a libcurl function: its OpenSSL backend, for the TLS context callback; `found()` is false
  // when libcurl runs on another TLS library.
  OpenSslBackend* openssl = nullptr;
};

// libcurl is not linked into the program: loading it with its TLS, compression, directory and
// authentication libraries costs several milliseconds at every start, and most runs of the service
// never send a request. A CurlLibrary loads it on the first call of load(), resolves the CurlApi
// table and runs libcurl's global initialisation, giving it (and OpenSSL, when that is its TLS
// library) memory functions that zero every block they release: libcurl's buffers hold the
// request's headers and the responses, which carry credentials. Destroying the object undoes
// the initialisation. The Client owns one and every Transfer shares it, so the table outlives every
// handle made through it.
//
// libcurl's global initialisation is process-wide but counted, so several CurlLibrary objects in
// one process (one per Client, as in the tests) may coexist. Once loaded, libcurl's code stays
// mapped until the process ends, even after the last CurlLibrary is gone.
class CurlLibrary {
 public:
  // The build's libcurl (TAMRIX_CURL_LIBRARY), found on the loader's usual search path.
  CurlLibrary();
  // `file` is given to the loader as it is: a bare name is searched for, a path is used as is.
  // Nothing is loaded until load().
  explicit CurlLibrary(std::string file);

  CurlLibrary(const CurlLibrary&) = delete;
  CurlLibrary& operator=(const CurlLibrary&) = delete;
  ~CurlLibrary();

  // The first call loads libcurl and initialises it; every call returns that first call's
  // outcome: the table, valid for the life of this object, or a message for the user saying why
  // libcurl cannot be used (not found, a function missing, or its initialisation failed).
  // Thread-safe; calls made while the first one runs wait for it to end.
  Result<const CurlApi*, std::string> load();

 private:
  void open();

  const std::string file_;
  std::once_flag once_;
  // Written only inside the call_once of load(), read after it.
  sys::DynamicLibrary library_;
  CurlApi api_{};
  OpenSslBackend openssl_;
  bool initialised_ = false;
  std::string failure_;
};

}  // namespace tamrix::http
