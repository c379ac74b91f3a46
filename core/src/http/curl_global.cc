// libcurl's global initialisation as an owned value.
#include "http/curl_global.h"

#include <curl/curl.h>

#include <utility>

namespace tamrix::http {

namespace {

// Pairs each successful curl_global_init with one curl_global_cleanup through active_, which a
// move hands on so that only the last holder cleans up.
constexpr const char* kInitFailed = "Could not start the HTTP client";

}  // namespace

Result<CurlGlobal, std::string> CurlGlobal::create() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return unexpected(std::string(kInitFailed));
  }
  CurlGlobal global;
  global.active_ = true;
  return global;
}

CurlGlobal::CurlGlobal(CurlGlobal&& other) noexcept
    : active_(std::exchange(other.active_, false)) {}

CurlGlobal& CurlGlobal::operator=(CurlGlobal&& other) noexcept {
  if (this != &other) {
    // Releases the initialisation already held here first; overwriting active_ would lose track of
    // its cleanup.
    if (active_) curl_global_cleanup();
    active_ = std::exchange(other.active_, false);
  }
  return *this;
}

CurlGlobal::~CurlGlobal() {
  if (active_) curl_global_cleanup();
}

}  // namespace tamrix::http
