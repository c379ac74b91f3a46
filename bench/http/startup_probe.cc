// What the HTTP client costs a process at start-up: build the client, as the service does, and
// exit without sending anything. libcurl is loaded by the first request, so this loads none of it.
#include <asio/io_context.hpp>
#include <cstdlib>

#include "http/client.h"

int main() {
  asio::io_context io;
  auto client = tamrix::http::Client::create(io.get_executor(), tamrix::http::ClientSettings{});
  return client ? EXIT_SUCCESS : EXIT_FAILURE;
}
