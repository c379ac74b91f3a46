// What the HTTP client costs a process at start-up: load libcurl, set it up, build the client.
#include <asio/io_context.hpp>
#include <cstdlib>

#include "http/client.h"
#include "http/curl_global.h"

int main() {
  auto curl = tamrix::http::CurlGlobal::create();
  if (!curl) return EXIT_FAILURE;
  asio::io_context io;
  auto client = tamrix::http::Client::create(io.get_executor(), tamrix::http::ClientSettings{});
  return client ? EXIT_SUCCESS : EXIT_FAILURE;
}
