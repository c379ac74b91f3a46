// The untrusted HTTPS server: a throwaway P-256 key and self-signed certificate, served by
// cpp-httplib's TLS server.
#include "fakes/untrusted_tls_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fakes/openssl_handles.h"

namespace tamrix::fakes {

namespace {

Certificate self_signed(EVP_PKEY* key) {
  Certificate certificate(X509_new());
  if (!certificate) return nullptr;
  X509* c = certificate.get();
  X509_NAME* name = X509_get_subject_name(c);
  // The CN is added before the subject is copied as issuer, so both names are equal, and the
  // signature by the same key comes last to cover it all.
  const bool made = ASN1_INTEGER_set(X509_get_serialNumber(c), 1) == 1 &&
                    X509_gmtime_adj(X509_getm_notBefore(c), -60) != nullptr &&
                    X509_gmtime_adj(X509_getm_notAfter(c), 3600) != nullptr &&
                    X509_set_pubkey(c, key) == 1 &&
                    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                               reinterpret_cast<const unsigned char*>("127.0.0.1"),
                                               -1, -1, 0) == 1 &&
                    X509_set_issuer_name(c, name) == 1 && X509_sign(c, key, EVP_sha256()) > 0;
  return made ? std::move(certificate) : nullptr;
}

}  // namespace

// The request handler and the listening thread hold a reference to this object, so it must stay in
// place until that thread is joined. Only the two atomics are written from server threads; port
// and error are settled before the thread starts.
struct UntrustedTlsServer::Impl {
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  std::atomic<bool> finished{false};
  std::atomic<int> requests{0};
  int port = 0;
  std::string error;
};

UntrustedTlsServer::UntrustedTlsServer() : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  Key key(EVP_EC_gen("P-256"));
  Certificate certificate = key ? self_signed(key.get()) : nullptr;
  if (!certificate) {
    impl.error = "could not make a certificate";
    return;
  }
  // The server takes its own references to both.
  impl.server = std::make_unique<httplib::SSLServer>(certificate.get(), key.get());
  if (!impl.server->is_valid()) {
    impl.error = "could not set up TLS";
    return;
  }
  // The pattern matches any path, and the count rises only for requests that got through the TLS
  // handshake.
  impl.server->Get("(.*)", [&impl](const httplib::Request&, httplib::Response& response) {
    ++impl.requests;
    response.set_content("trusted after all", "text/plain");
  });
  // Binding before the thread starts lets the constructor report a failure itself and have the
  // port ready when it returns.
  const int port = impl.server->bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    impl.error = "could not bind 127.0.0.1";
    return;
  }
  impl.port = port;
  impl.thread = std::thread([&impl] {
    impl.server->listen_after_bind();
    // Reached after stop(), but also when listening fails at once; without this flag the wait loop
    // below would then never end.
    impl.finished = true;
  });
  // As for FakeHttpServer: stop() is ignored until the accept loop runs.
  while (!impl.server->is_running() && !impl.finished) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

UntrustedTlsServer::~UntrustedTlsServer() {
  // The thread is not joinable when the constructor gave up early, in which case the server may
  // not exist either. Otherwise stop() must come first, because join() waits for
  // listen_after_bind() to return.
  if (impl_->thread.joinable()) {
    impl_->server->stop();
    impl_->thread.join();
  }
}

// The port keeps its value after the accept loop ends, so the flag is needed to tell a server that
// has stopped.
bool UntrustedTlsServer::listening() const { return impl_->port != 0 && !impl_->finished; }
const std::string& UntrustedTlsServer::error() const { return impl_->error; }
int UntrustedTlsServer::port() const { return impl_->port; }
std::string UntrustedTlsServer::origin() const {
  return "https://127.0.0.1:" + std::to_string(impl_->port);
}
int UntrustedTlsServer::requests() const { return impl_->requests; }

}  // namespace tamrix::fakes
