// Finding OpenSSL 3 beside libcurl, and the settings made in it.
#include "http/openssl_backend.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <type_traits>
#include <utility>

#include "http/zeroing_memory.h"

namespace tamrix::http {

namespace {

// The sonames of OpenSSL 3, which libcurl's OpenSSL backend links.
constexpr const char* kSsl = "libssl.so.3";
constexpr const char* kCrypto = "libcrypto.so.3";

void* crypto_malloc(std::size_t size, const char* /*file*/, int /*line*/) noexcept {
  return zeroing_malloc(size);
}
void* crypto_realloc(void* block, std::size_t size, const char* /*file*/, int /*line*/) noexcept {
  return zeroing_realloc(block, size);
}
void crypto_free(void* block, const char* /*file*/, int /*line*/) noexcept { zeroing_free(block); }

}  // namespace

OpenSslBackend OpenSslBackend::attach() {
  OpenSslBackend backend;
  auto crypto = sys::DynamicLibrary::open_loaded(kCrypto);
  auto ssl = sys::DynamicLibrary::open_loaded(kSsl);
  if (!crypto.has_value() || !ssl.has_value()) return backend;
  decltype(&::CRYPTO_set_mem_functions) set_memory = nullptr;
  // Refused (0) once OpenSSL has allocated; it then goes on with its own functions, and the
  // cleansing option still covers the record buffers.
  if (crypto->resolve("CRYPTO_set_mem_functions", set_memory)) {
    static_cast<void>(set_memory(crypto_malloc, crypto_realloc, crypto_free));
  }
  static_assert(std::is_same_v<SetOptions, decltype(&::SSL_CTX_set_options)>);
  if (ssl->resolve("SSL_CTX_set_options", backend.set_options_)) {
    backend.ssl_ = std::move(ssl).value();
  }
  return backend;
}

CURLcode OpenSslBackend::on_ssl_context(CURL* /*easy*/, void* ssl_context, void* backend) noexcept {
  static_cast<const OpenSslBackend*>(backend)->set_options_(static_cast<SSL_CTX*>(ssl_context),
                                                            SSL_OP_CLEANSE_PLAINTEXT);
  return CURLE_OK;
}

}  // namespace tamrix::http
