// OpenSslBackend: what the client sets in the OpenSSL that libcurl's OpenSSL backend loaded.
#pragma once

#include <curl/curl.h>

#include <cstdint>

#include "sys/dynamic_library.h"

// OpenSSL's name for a TLS context (SSL_CTX).
struct ssl_ctx_st;

namespace tamrix::http {

// libcurl decrypts responses, which carry the access token, into OpenSSL's record buffers, and a
// kept-alive connection keeps them: OpenSSL is asked to zero what the client has read
// (SSL_OP_CLEANSE_PLAINTEXT) and to allocate through the zeroing memory functions, so that
// neither a buffer in use nor one released keeps the plaintext. OpenSSL is not linked into the
// program: its functions are found in the copy libcurl brought into the process. Only OpenSSL 3
// is recognised; with another TLS library (macOS's libcurl has its own), or none, the backend
// does nothing.
class OpenSslBackend {
 public:
  // Finds OpenSSL among the libraries loaded with libcurl and gives it the zeroing memory
  // functions. Must run after libcurl is loaded and before its global initialisation, which is
  // OpenSSL's first use: once OpenSSL has allocated, it keeps its own allocator.
  static OpenSslBackend attach();

  OpenSslBackend() = default;
  OpenSslBackend(OpenSslBackend&&) noexcept = default;
  OpenSslBackend& operator=(OpenSslBackend&&) noexcept = default;

  // Whether libcurl's TLS contexts are to be handed to on_ssl_context.
  bool found() const { return set_options_ != nullptr; }

  // libcurl's CURLOPT_SSL_CTX_FUNCTION with this backend as CURLOPT_SSL_CTX_DATA: sets the
  // cleansing option on each new TLS context before any connection is made from it.
  static CURLcode on_ssl_context(CURL* easy, void* ssl_context, void* backend) noexcept;

 private:
  // SSL_CTX_set_options, as OpenSSL 3 declares it.
  using SetOptions = std::uint64_t (*)(ssl_ctx_st* context, std::uint64_t options);

  sys::DynamicLibrary ssl_;
  SetOptions set_options_ = nullptr;
};

}  // namespace tamrix::http
