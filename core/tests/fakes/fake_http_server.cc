// The scriptable fake server on cpp-httplib: catch-all routes that record, then run the script.
#include "fakes/fake_http_server.h"

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "fakes/request_log.h"

namespace tamrix::fakes {

namespace {

constexpr int kBacklog = 128;

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// httplib adds these to the request's headers itself; the client never sent them.
bool is_added_by_httplib(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

RecordedRequest record(const httplib::Request& request) {
  RecordedRequest recorded;
  recorded.method = request.method;
  recorded.path = request.path;
  if (const auto mark = request.target.find('?'); mark != std::string::npos) {
    recorded.query = request.target.substr(mark + 1);
  }
  for (const auto& [name, value] : request.headers) {
    if (!is_added_by_httplib(name)) recorded.headers.push_back(Field{name, value});
  }
  recorded.body = request.body;
  recorded.client_port = request.remote_port;
  return recorded;
}

// A TLS server presenting the authority's server certificate; nullptr when it cannot be set up.
std::unique_ptr<httplib::Server> tls_server(const TestAuthority& authority) {
  const std::string& certificate_pem = authority.server_certificate_pem();
  const std::string& key_pem = authority.server_key_pem();
  BIO* certificate_bio =
      BIO_new_mem_buf(certificate_pem.data(), static_cast<int>(certificate_pem.size()));
  BIO* key_bio = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
  X509* certificate = certificate_bio != nullptr
                          ? PEM_read_bio_X509(certificate_bio, nullptr, nullptr, nullptr)
                          : nullptr;
  EVP_PKEY* key =
      key_bio != nullptr ? PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr) : nullptr;
  std::unique_ptr<httplib::Server> server;
  if (certificate != nullptr && key != nullptr) {
    // The server takes its own references to both.
    auto ssl = std::make_unique<httplib::SSLServer>(certificate, key);
    if (ssl->is_valid()) server = std::move(ssl);
  }
  X509_free(certificate);
  EVP_PKEY_free(key);
  BIO_free(certificate_bio);
  BIO_free(key_bio);
  return server;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& field : headers) {
    if (same_name(field.name, name)) return field.value;
  }
  return std::nullopt;
}

struct FakeHttpServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::string scheme = "http";
  std::thread thread;
  std::atomic<bool> finished{false};
  int port = 0;
  std::string error;

  std::mutex mutex;
  std::condition_variable stop_requested;
  bool stopping = false;
  std::map<std::string, Handler, std::less<>> handlers;

  RequestLog<RecordedRequest> log;

  void answer(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded = record(request);
    log.add(recorded);
    Handler handler;
    {
      std::lock_guard lock(mutex);
      if (auto found = handlers.find(recorded.path); found != handlers.end()) {
        handler = found->second;
      }
    }
    ScriptedResponse scripted =
        handler ? handler(recorded) : ScriptedResponse{404, "", "text/plain", {}, {}};
    if (scripted.delay.count() > 0) {
      std::unique_lock lock(mutex);
      if (stop_requested.wait_for(lock, scripted.delay, [this] { return stopping; })) return;
    }
    response.status = scripted.status;
    for (const auto& field : scripted.headers) response.set_header(field.name, field.value);
    response.set_content(scripted.body, scripted.content_type.c_str());
  }
};

FakeHttpServer::FakeHttpServer(std::size_t connections) : impl_(std::make_unique<Impl>()) {
  impl_->server = std::make_unique<httplib::Server>();
  start(connections);
}

FakeHttpServer::FakeHttpServer(const TestAuthority& authority) : impl_(std::make_unique<Impl>()) {
  impl_->scheme = "https";
  impl_->server = authority.valid() ? tls_server(authority) : nullptr;
  if (!impl_->server) {
    impl_->error = "could not set up TLS";
    return;
  }
  start(32);
}

void FakeHttpServer::start(std::size_t connections) {
  Impl& impl = *impl_;
  auto route = [&impl](const httplib::Request& request, httplib::Response& response) {
    impl.answer(request, response);
  };
  const std::string any_path = "(.*)";
  impl.server->Get(any_path, route);
  impl.server->Post(any_path, route);
  impl.server->Put(any_path, route);
  impl.server->Patch(any_path, route);
  impl.server->Delete(any_path, route);
  impl.server->Options(any_path, route);
  impl.server->set_keep_alive_max_count(1000);
  // Without it a response written in two parts waits for the client's delayed acknowledgement.
  impl.server->set_tcp_nodelay(true);
  // httplib gives each open connection a thread of its own for as long as it is kept alive, so
  // the pool bounds how many clients are served at once.
  impl.server->new_task_queue = [connections] { return new httplib::ThreadPool(connections); };

  int listening_fd = -1;
  impl.server->set_socket_options([&listening_fd](socket_t fd) {
    httplib::default_socket_options(fd);
    listening_fd = fd;
  });
  const int port = impl.server->bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    impl.error = "could not bind 127.0.0.1";
    return;
  }
  // The library listens with a backlog of 5; more simultaneous connection attempts would have
  // their SYN dropped and retried a second later. Listening again only enlarges the backlog.
  ::listen(listening_fd, kBacklog);
  impl.port = port;
  impl.thread = std::thread([&impl] {
    impl.server->listen_after_bind();
    impl.finished = true;
  });
  // stop() is ignored until the accept loop runs, so the destructor must not come sooner. The
  // socket already listens, so nothing a test sends meanwhile is lost.
  while (!impl.server->is_running() && !impl.finished) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (impl.finished) {
    impl.error = "the server stopped at once";
    impl.port = 0;
  }
}

FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stop_requested.notify_all();
  if (impl_->thread.joinable()) {
    impl_->server->stop();
    impl_->thread.join();
  }
}

void FakeHttpServer::respond(std::string path, ScriptedResponse response) {
  handle(std::move(path),
         [response = std::move(response)](const RecordedRequest&) { return response; });
}

void FakeHttpServer::handle(std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handlers.insert_or_assign(std::move(path), std::move(handler));
}

bool FakeHttpServer::listening() const { return impl_->port != 0; }
const std::string& FakeHttpServer::error() const { return impl_->error; }
int FakeHttpServer::port() const { return impl_->port; }
std::string FakeHttpServer::origin() const {
  return impl_->scheme + "://127.0.0.1:" + std::to_string(impl_->port);
}

std::vector<RecordedRequest> FakeHttpServer::requests() const { return impl_->log.entries(); }

std::vector<RecordedRequest> FakeHttpServer::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> matching;
  for (auto& request : impl_->log.entries()) {
    if (request.path == path) matching.push_back(std::move(request));
  }
  return matching;
}

bool FakeHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  return impl_->log.wait_for(count, timeout);
}

}  // namespace tamrix::fakes
