// Entry point of http_test: what main does for the service, libcurl's global set-up and an
// ignored SIGPIPE, held for the whole run.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include "http/curl_global.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // A peer that closes early must fail a write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  auto curl = tamrix::http::CurlGlobal::create();
  if (!curl) {
    std::fprintf(stderr, "%s\n", curl.error().c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
