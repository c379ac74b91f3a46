// RefusingPort: a port on 127.0.0.1 that refuses connections for as long as the object lives.
#pragma once

#include <string>

namespace tamrix::fakes {

// The socket is bound, so that no server of a test running beside this one gets the port, but it
// never listens, so every connection attempt is refused at once. port() is 0 when no port could
// be reserved.
class RefusingPort {
 public:
  RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  ~RefusingPort();

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace tamrix::fakes
