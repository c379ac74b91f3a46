// Setting up one easy handle for a request, and reading the outcome once libcurl is done.
#include "http/transfer.h"

#include <errno.h>
#include <sys/socket.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "base/wipe.h"
#include "http/header_rules.h"
#include "sys_async/descriptor_holders.h"

namespace tamrix::http {

namespace {

constexpr const char* kBadMethod = "The request method is not a valid token";
constexpr const char* kBadHeaderName = "A request header name is not a valid token";
// Around the header's name: "The request header authorization has a value that cannot be sent".
constexpr const char* kBadHeaderValueBefore = "The request header ";
constexpr const char* kBadHeaderValueAfter = " has a value that cannot be sent";
constexpr const char* kNoEasyHandle = "Could not set up the request";
constexpr const char* kNoResponse = "The server sent no response";
constexpr const char* kNotResent =
    "The connection closed before any response arrived; the request is not sent again";
constexpr const char* kBodyNotRead = "The body was not read";
constexpr const char* kBodyTooLarge = "The body exceeded the limit of ";
// What a name resolution takes beyond the connection's own socket: the threaded resolver's
// socketpair, and the files and the socket that getaddrinfo opens.
constexpr int kResolverDescriptors = 4;

// The scheme of an absolute URL, lower case; empty when there is none.
std::string scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return std::string();
  std::string scheme(url.substr(0, colon));
  for (auto& c : scheme) c = to_ascii_lower(c);
  return scheme;
}

std::string bad_value_message(std::string_view name) {
  return kBadHeaderValueBefore + std::string(name) + kBadHeaderValueAfter;
}

std::optional<TransportError> check(const Request& request) {
  if (!is_token(request.method)) return TransportError{kBadMethod};
  for (const auto& header : request.headers) {
    if (!is_token(header.name)) return TransportError{kBadHeaderName};
    // The name is safe to show; the value may be a credential and never enters the message.
    if (!is_sendable_header_value(header.value)) {
      return TransportError{bad_value_message(header.name)};
    }
  }
  return std::nullopt;
}

}  // namespace

Result<std::shared_ptr<Transfer>, TransportError> Transfer::create(
    Request request, const ClientSettings& settings, std::shared_ptr<const CurlApi> curl,
    const asio::any_io_executor& executor) {
  if (auto fault = check(request)) {
    wipe_request(request);
    return unexpected(std::move(*fault));
  }
  std::shared_ptr<Transfer> transfer(
      new Transfer(std::move(request), settings.body_limit, std::move(curl), executor));
  if (!transfer->easy_) return unexpected(TransportError{kNoEasyHandle});
  if (const CURLcode code = transfer->configure(settings); code != CURLE_OK) {
    return unexpected(TransportError{transfer->describe(code)});
  }
  return transfer;
}

Transfer::Transfer(Request request, std::size_t body_limit, std::shared_ptr<const CurlApi> curl,
                   const asio::any_io_executor& executor)
    : request_(std::move(request)),
      curl_(std::move(curl)),
      header_list_(nullptr, HeaderListDeleter{curl_.get()}),
      easy_(curl_->easy_init(), EasyHandleDeleter{curl_.get()}),
      body_limit_(body_limit),
      finished_(executor, 1) {}

Transfer::~Transfer() {
  // Header values and bodies carry credentials (the access token, the device code); libcurl's
  // copies in the header list are zeroed by its owner.
  wipe_request(request_);
  wipe(body_);
}

CURLcode Transfer::configure(const ClientSettings& settings) {
  CURL* easy = easy_.get();
  CURLcode code = CURLE_OK;
  // Options after a failed one are skipped; the first failure is the one reported.
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_->easy_setopt(easy, option, value);
  };

  HeaderList list(nullptr, HeaderListDeleter{curl_.get()});
  auto append = [&](const std::string& line) {
    // libcurl links the entry onto the list and returns its head, the first entry.
    curl_slist* head = curl_->slist_append(list.get(), line.c_str());
    if (head == nullptr) {
      code = CURLE_OUT_OF_MEMORY;
      return;
    }
    if (!list) list.reset(head);
  };
  bool has_content_type = false;
  for (const auto& header : request_.headers) {
    // "name:" alone would tell libcurl to drop the header; "name;" sends it with an empty value.
    // Built at its final size, so that no reallocation leaves a copy of the value behind.
    std::string line;
    line.reserve(header.name.size() + 2 + header.value.size());
    line.append(header.name).append(header.value.empty() ? ";" : ": ").append(header.value);
    append(line);
    wipe(line);
    has_content_type = has_content_type || equals_ignoring_ascii_case(header.name, "content-type");
  }
  // libcurl would otherwise announce "Expect: 100-continue" for larger bodies and label every
  // POST as a form; the request carries only the headers its caller chose. For a request without
  // a body these entries have nothing to remove and send nothing.
  append("Expect:");
  if (!has_content_type) append("Content-Type:");
  header_list_ = std::move(list);

  set(CURLOPT_PRIVATE, static_cast<void*>(this));
  set(CURLOPT_URL, request_.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_USERAGENT, settings.user_agent.c_str());
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(settings.time_limit.count()));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // An explicit proxy, even "" for none, keeps libcurl from reading the environment itself: the
  // variables were read once at start-up, including the upper-case HTTP_PROXY it would ignore.
  set(CURLOPT_PROXY, settings.proxies.proxy_for(scheme_of(request_.url)).c_str());
  set(CURLOPT_NOPROXY, settings.proxies.no_proxy.c_str());
  // A proxy's answer to CONNECT is not the server's response.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HTTPHEADER, header_list_.get());
  set(CURLOPT_ERRORBUFFER, error_text_);
  set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  // libcurl sends a request again, on a new connection, when a kept connection fails before any
  // byte of the response, and has no option to stop that: this callback, which it calls before
  // each send on a connection, refuses the second one.
  set(CURLOPT_PREREQFUNCTION, &Transfer::on_prerequest);
  // To tell a connection that could not be made for want of descriptors, which may be tried
  // again, from one whose request has gone out, which never is.
  set(CURLOPT_OPENSOCKETFUNCTION, &Transfer::on_open_socket);
  set(CURLOPT_OPENSOCKETDATA, static_cast<void*>(this));
  set(CURLOPT_RESOLVER_START_FUNCTION, &Transfer::on_resolver_start);
  set(CURLOPT_RESOLVER_START_DATA, static_cast<void*>(this));
  set(CURLOPT_PREREQDATA, static_cast<void*>(this));
  if (curl_->openssl != nullptr && curl_->openssl->found()) {
    set(CURLOPT_SSL_CTX_FUNCTION, &OpenSslBackend::on_ssl_context);
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(curl_->openssl));
  }

  const std::string& method = request_.method;
  if (request_.body) {
    // A known length: sent with content-length, never chunked.
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body->size()));
    set(CURLOPT_POSTFIELDS, request_.body->data());
    if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    set(CURLOPT_POSTFIELDS, "");
  } else {
    set(CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  return code;
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* self) noexcept {
  // Returning less than was handed over makes libcurl end the transfer with a write error and
  // close the connection.
  auto& transfer = *static_cast<Transfer*>(self);
  const size_t length = size * count;
  if (length > transfer.body_limit_ - transfer.body_.size()) {
    transfer.body_too_large_ = true;
    return 0;
  }
  try {
    append_wiping(transfer.body_, std::string_view(data, length));
    return length;
  } catch (...) {
    return 0;
  }
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) noexcept {
  auto& transfer = *static_cast<Transfer*>(self);
  try {
    const bool was_complete = transfer.head_.complete();
    transfer.head_.add_line(std::string_view(data, size * count));
    // At the blank line of the final head, a status whose body the caller does not read ends the
    // exchange: nothing waits for a body that may be slow or endless.
    const auto needs_body = transfer.request_.needs_body;
    if (!was_complete && transfer.head_.complete() && needs_body != nullptr &&
        !needs_body(transfer.head_.status())) {
      transfer.body_unwanted_ = true;
      return 0;
    }
    return size * count;
  } catch (...) {
    return 0;
  }
}

int Transfer::on_prerequest(void* self, char*, char*, int, int) noexcept {
  auto& transfer = *static_cast<Transfer*>(self);
  // Redirects are never followed, so a second call can only be libcurl's own resend.
  if (++transfer.sends_ > 1) {
    transfer.resend_held_ = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

curl_socket_t Transfer::on_open_socket(void* self, curlsocktype, curl_sockaddr* address) noexcept {
  // What libcurl does without the callback, with the errno kept.
  const curl_socket_t socket = ::socket(address->family, address->socktype, address->protocol);
  static_cast<Transfer*>(self)->short_of_descriptors_ =
      socket == CURL_SOCKET_BAD && sys::is_descriptor_shortage(errno);
  return socket;
}

int Transfer::on_resolver_start(void*, void*, void* self) noexcept {
  // The resolver's own failures carry no errno; a table too full for it is seen beforehand and
  // the resolution refused, which ends the transfer as unresolvable with nothing sent.
  auto* transfer = static_cast<Transfer*>(self);
  if (!transfer->forecast_resolution_ || sys::has_free_descriptors(kResolverDescriptors)) return 0;
  transfer->short_of_descriptors_ = true;
  transfer->resolution_refused_ = true;
  return 1;
}

bool Transfer::met_descriptor_shortage(CURLcode code) const {
  if (!short_of_descriptors_ || sends_ > 0 || head_.complete()) return false;
  return code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
         code == CURLE_COULDNT_RESOLVE_PROXY;
}

void Transfer::prepare_new_start() {
  short_of_descriptors_ = false;
  resolution_refused_ = false;
  error_text_[0] = '\0';
  head_ = ResponseHead();
  wipe(body_);
}

void Transfer::finish(CURLcode code) {
  if (!head_.complete()) {
    wipe(body_);
    std::string message = resend_held_       ? std::string(kNotResent)
                          : code == CURLE_OK ? std::string(kNoResponse)
                                             : describe(code);
    complete(unexpected(TransportError{std::move(message)}));
    return;
  }
  Response response;
  response.status = head_.status();
  response.headers = head_.take_headers();
  if (body_unwanted_) {
    response.body = unexpected(std::string(kBodyNotRead));
  } else if (body_too_large_) {
    response.body = unexpected(kBodyTooLarge + std::to_string(body_limit_) + std::string(" bytes"));
  } else if (code == CURLE_OK) {
    response.body = std::move(body_);
  } else {
    response.body = unexpected(describe(code));
  }
  // A short body moves by copy and leaves its bytes in the old buffer.
  wipe(body_);
  complete(std::move(response));
}

void Transfer::fail(TransportError error) { complete(unexpected(std::move(error))); }

void Transfer::complete(Outcome outcome) {
  outcome_.emplace(std::move(outcome));
  // The channel has room for this one signal, so the send cannot fail.
  static_cast<void>(finished_.try_send(std::error_code(), true));
}

std::string Transfer::describe(CURLcode code) const {
  if (error_text_[0] != '\0') return std::string(error_text_);
  return std::string(curl_->easy_strerror(code));
}

}  // namespace tamrix::http
