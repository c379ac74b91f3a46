// CurlGlobal: libcurl's process-wide set-up, held by main for as long as any client exists.
#pragma once

#include <string>

#include "base/result.h"

namespace tamrix::http {

// Holds libcurl's global initialisation (its TLS library included) and undoes it on destruction.
// Create one in main before any Client and destroy it after the last one; tests hold one in a
// global test environment. Move-only; a moved-from CurlGlobal does nothing on destruction.
class CurlGlobal {
 public:
  // Fails with a message for the user when libcurl cannot initialise itself.
  static Result<CurlGlobal, std::string> create();

  CurlGlobal(CurlGlobal&& other) noexcept;
  CurlGlobal& operator=(CurlGlobal&& other) noexcept;
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
  ~CurlGlobal();

 private:
  CurlGlobal() = default;

  bool active_ = false;
};

}  // namespace tamrix::http
