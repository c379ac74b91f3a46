// TestAuthority: a certificate authority made for one test run, and a server certificate it
// issued for 127.0.0.1.
#pragma once

#include <string>

namespace tamrix::fakes {

// Makes, on construction, a throwaway P-256 authority (a self-signed CA certificate) and a
// server key and certificate signed by it, valid for an hour, for the IP address 127.0.0.1 and
// the name localhost. A client that trusts the authority's certificate accepts the server's.
class TestAuthority {
 public:
  TestAuthority();

  // False when a key or certificate could not be made; error() says why.
  bool valid() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // PEM texts: the authority's certificate (what a trust store holds), and the server's
  // certificate and private key (what a TLS server presents).
  const std::string& authority_pem() const { return authority_pem_; }
  const std::string& server_certificate_pem() const { return server_certificate_pem_; }
  const std::string& server_key_pem() const { return server_key_pem_; }

 private:
  std::string error_;
  std::string authority_pem_;
  std::string server_certificate_pem_;
  std::string server_key_pem_;
};

}  // namespace tamrix::fakes
