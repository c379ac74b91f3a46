// FakeProxy: a forward HTTP proxy on 127.0.0.1 that records request lines and answers itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "fakes/raw_server.h"

namespace tamrix::fakes {

// Answers every proxied request ("GET http://host:port/path HTTP/1.1") with status 200 and
// `body`, without contacting the origin; refuses every tunnel ("CONNECT host:443 HTTP/1.1")
// with 403, so that an https request through it fails without leaving the machine.
class FakeProxy {
 public:
  explicit FakeProxy(std::string body = "answered by the proxy");

  bool listening() const { return server_.listening(); }
  const std::string& error() const { return server_.error(); }
  int port() const { return server_.port(); }
  // "http://127.0.0.1:PORT", the value to give as a proxy URL.
  std::string origin() const { return server_.origin(); }

  // The request line of every request received, in order.
  std::vector<std::string> request_lines() const;
  std::vector<RawRequest> requests() const { return server_.requests(); }
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    return server_.wait_for_requests(count, timeout);
  }

 private:
  RawServer server_;
};

}  // namespace tamrix::fakes
