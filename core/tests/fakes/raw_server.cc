// The raw fake server: blocking sockets, one thread per connection, a pipe to stop accepting.
#include "fakes/raw_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace tamrix::fakes {

namespace {

// Serves scripted replies on a loopback port, with one acceptor thread and one worker thread per
// connection. A worker reads a request, records it, asks script_ for the reply and sends it, and
// repeats until the reply or the client ends the connection. mutex_ guards stopping_ and
// connection_fds_, the list through which the destructor reaches sockets that workers are blocked
// on. Stopping has a fixed order: set the flag, wake the threads, join the acceptor, join the
// workers, and only then close the descriptors.
std::string reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// The cast to unsigned char matters because std::tolower is undefined for negative values other
// than EOF, which bytes above 127 become where char is signed.
std::string lower(std::string_view text) {
  std::string result(text);
  for (auto& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// The content-length announced in `head`, or 0.
std::size_t content_length(const RawRequest& request) {
  for (const auto& line : request.header_lines()) {
    const auto colon = line.find(':');
    if (colon == std::string::npos || lower(line.substr(0, colon)) != "content-length") continue;
    // The first match wins. For "Content-Length: 12" the parse starts after the colon, skips the
    // blank and yields 12; a value without digits yields 0.
    return static_cast<std::size_t>(std::strtoull(line.c_str() + colon + 1, nullptr, 10));
  }
  return 0;
}

// A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished client
// into a false return instead of a SIGPIPE that would end the test process.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

std::vector<std::string> RawRequest::header_lines() const {
  std::vector<std::string> lines;
  // Starts at the break that ends the request line. In "GET / HTTP/1.1\r\nHost: a\r\n\r\n" that is
  // 14, so the first line spans 16 to 23; the next search starts at 25 and finds a break right
  // there, the blank line that ends the head.
  std::size_t start = head.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    const auto end = head.find("\r\n", start);
    if (end == std::string::npos || end == start) break;
    lines.push_back(head.substr(start, end - start));
    start = end;
  }
  return lines;
}

RawReply RawReply::respond(int status, const std::string& body, const std::vector<Field>& headers) {
  std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
  for (const auto& field : headers) bytes += field.name + ": " + field.value + "\r\n";
  // The length is counted from the body and follows the given headers, so a caller that passes a
  // Content-Length of its own sends two.
  bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return send(std::move(bytes));
}

RawServer::RawServer(Script script) : script_(std::move(script)) {
  int pipe_fds[2];
  // A failed step does not throw: it sets error_ and returns before the acceptor starts, and the
  // destructor copes with whatever was opened until then.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  wake_read_ = pipe_fds[0];
  wake_write_ = pipe_fds[1];

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back.
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    error_ = std::string("listen: ") + std::strerror(errno);
    return;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

RawServer::~RawServer() {
  {
    // accept_loop takes the same lock to register a connection, so a new one is either listed in
    // time to be shut down here or sees stopping_ and is closed at once.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Wakes every worker blocked in recv; the descriptors stay open until the workers are joined
    // so that no number is reused under a worker's feet.
    for (int fd : connection_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stop_requested_.notify_all();
  if (wake_write_ >= 0) {
    const char byte = 0;
    // A named result: a cast to void does not quiet the unused-result warning of a fortified
    // write. One byte into an empty pipe of our own does not fail.
    const ssize_t written = ::write(wake_write_, &byte, 1);
    static_cast<void>(written);
  }
  if (acceptor_.joinable()) acceptor_.join();
  // The acceptor is gone, so the list of workers no longer grows.
  for (auto& worker : workers_) worker.join();
  // Connections that reset() closed have left the list, so no descriptor is closed twice.
  for (int fd : connection_fds_) ::close(fd);
  for (int fd : {listen_fd_, wake_read_, wake_write_}) {
    if (fd >= 0) ::close(fd);
  }
}

std::string RawServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RawServer::accept_loop() {
  std::size_t accepted = 0;
  while (true) {
    pollfd waits[2] = {{listen_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before accepting, so that a stop wins over a connection that is also waiting.
    if (waits[1].revents != 0) return;
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int client_port = ntohs(peer.sin_port);
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    connection_fds_.push_back(fd);
    connections_.add(client_port);
    const std::size_t connection = accepted++;
    workers_.emplace_back(
        [this, fd, connection, client_port] { serve(fd, connection, client_port); });
  }
}

void RawServer::serve(int fd, std::size_t connection, int client_port) {
  // Outlives each turn of the loop, because bytes received beyond one request are the start of the
  // next.
  std::string buffer;
  std::chrono::milliseconds idle{0};
  while (true) {
    RawRequest request;
    request.connection = connection;
    request.client_port = client_port;
    if (!read_request(fd, buffer, request, idle)) break;
    requests_.add(request);
    // Workers call the shared script_ without holding a lock, so a script that keeps state must
    // guard it itself.
    const RawReply reply = script_(request);
    idle = reply.idle_limit;
    if (reply.delay.count() > 0 && !pause(reply.delay)) break;
    if (!write_reply(fd, reply) || reply.then == RawReply::Then::kClose) break;
    if (reply.then == RawReply::Then::kReset) {
      reset(fd);
      ended_.add(connection);
      // Returns rather than breaks: reset() has closed fd, and its number may already belong to
      // another connection that the shutdown below would hit.
      return;
    }
    if (reply.then == RawReply::Then::kSilence) {
      // Read and drop whatever comes until the client gives up or the server stops.
      char scratch[4096];
      while (::recv(fd, scratch, sizeof(scratch), 0) > 0) {
      }
      break;
    }
  }
  ::shutdown(fd, SHUT_RDWR);
  ended_.add(connection);
}

bool RawServer::read_request(int fd, std::string& buffer, RawRequest& request,
                             std::chrono::milliseconds idle) {
  // The idle limit covers only the wait for a request's first byte. It is skipped when part of the
  // next request is already buffered, and zero means no limit.
  if (idle.count() > 0 && buffer.empty()) {
    pollfd wait{fd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&wait, 1, static_cast<int>(idle.count()))) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return false;
  }
  auto fill = [&] {
    char chunk[4096];
    while (true) {
      const ssize_t got = ::recv(fd, chunk, sizeof(chunk), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
  };
  std::size_t end;
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return false;
  }
  request.head = buffer.substr(0, end + 4);
  request.request_line = buffer.substr(0, buffer.find("\r\n"));
  buffer.erase(0, end + 4);
  const std::size_t length = content_length(request);
  while (buffer.size() < length) {
    if (!fill()) return false;
  }
  // With a length of 5 and "helloGET /" buffered, the body is "hello" and "GET /" stays for the
  // next call.
  request.body = buffer.substr(0, length);
  buffer.erase(0, length);
  return true;
}

bool RawServer::write_reply(int fd, const RawReply& reply) {
  const std::string_view bytes = reply.bytes;
  if (reply.trickle.count() == 0) {
    if (!send_all(fd, bytes)) return false;
  } else {
    const std::size_t at_once = std::min(reply.trickle_from, bytes.size());
    if (!send_all(fd, bytes.substr(0, at_once))) return false;
    // With 10 bytes and trickle_from 4, four go at once and six follow singly, each after a pause.
    // With trickle_from 0 the first byte goes without one.
    for (std::size_t at = at_once; at < bytes.size(); ++at) {
      if (at > 0 && !pause(reply.trickle)) return false;
      if (!send_all(fd, bytes.substr(at, 1))) return false;
    }
  }
  if (reply.endless.empty()) return true;
  // Never ends in success: it stops when the client is gone or the server is stopping.
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
    }
    if (!send_all(fd, reply.endless)) return false;
  }
}

// A zero linger time makes close() abort the connection with a reset. Only a close does that,
// so the descriptor leaves the list that the destructor shuts down and closes.
void RawServer::reset(int fd) {
  const linger abort_on_close{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof(abort_on_close));
  // Erasing and closing under one lock means the destructor finds the descriptor either listed and
  // open or not listed at all.
  std::lock_guard lock(mutex_);
  std::erase(connection_fds_, fd);
  ::close(fd);
}

bool RawServer::pause(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // True when the whole wait passed, false when the server is stopping. The predicate also catches
  // a stop set before the wait began, whose notification would be missed.
  return !stop_requested_.wait_for(lock, wait, [this] { return stopping_; });
}

}  // namespace tamrix::fakes
