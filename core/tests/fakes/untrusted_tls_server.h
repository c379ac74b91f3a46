// UntrustedTlsServer: an HTTPS server on 127.0.0.1 whose certificate no trust store accepts.
#pragma once

#include <memory>
#include <string>

namespace tamrix::fakes {

// Listens on 127.0.0.1 with a port chosen by the system, from construction until destruction,
// behind a self-signed certificate made for this run, and answers 200 "trusted after all" to any
// GET. A client that verifies certificates never gets that far.
class UntrustedTlsServer {
 public:
  UntrustedTlsServer();
  UntrustedTlsServer(const UntrustedTlsServer&) = delete;
  UntrustedTlsServer& operator=(const UntrustedTlsServer&) = delete;
  ~UntrustedTlsServer();

  // False when the certificate or the server could not be set up; error() says why.
  bool listening() const;
  const std::string& error() const;
  int port() const;
  // "https://127.0.0.1:PORT"
  std::string origin() const;
  // Requests that completed the handshake and reached the handler.
  int requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tamrix::fakes
