// RawServer: a TCP server on 127.0.0.1 that speaks just enough HTTP to script faults.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/field.h"
#include "fakes/request_log.h"

namespace tamrix::fakes {

// One request as it arrived, byte for byte.
struct RawRequest {
  std::string head;            // request line and header lines, through the blank line ("\r\n\r\n")
  std::string request_line;    // "GET /x HTTP/1.1", without the line ending
  std::string body;            // as many bytes as the content-length header announced
  std::size_t connection = 0;  // 0 for the first connection accepted, 1 for the next, ...
  int client_port = 0;

  // The header lines of `head` without their line endings, in arrival order.
  std::vector<std::string> header_lines() const;
};

// What the server does after reading a request: wait `delay`, write `bytes` as they are, then
// carry on as `then` says.
struct RawReply {
  enum class Then {
    kNextRequest,  // read the next request on the same connection
    kClose,        // close the connection
    kSilence,      // keep the connection open and never write again
    kReset,        // abort the connection: the client gets a reset, not an orderly end
  };

  // Never answers.
  static RawReply silence() { return send("", Then::kSilence); }
  // Closes the connection without a response.
  static RawReply close() { return send("", Then::kClose); }
  static RawReply send(std::string bytes, Then then = Then::kNextRequest) {
    RawReply reply;
    reply.bytes = std::move(bytes);
    reply.then = then;
    return reply;
  }
  // A well-formed HTTP/1.1 response with a content-length; the connection stays open.
  static RawReply respond(int status, const std::string& body,
                          const std::vector<Field>& headers = {});

  // The same reply, written only after `wait` has passed.
  RawReply after(std::chrono::milliseconds wait) && {
    delay = wait;
    return std::move(*this);
  }
  // The same reply, written one byte at a time with `gap` between bytes.
  RawReply trickled(std::chrono::milliseconds gap) && {
    trickle = gap;
    return std::move(*this);
  }
  // The same reply, its first `at_once` bytes written at once (a head, say) and the rest one byte
  // at a time with `gap` between bytes.
  RawReply trickled_after(std::size_t at_once, std::chrono::milliseconds gap) && {
    trickle = gap;
    trickle_from = at_once;
    return std::move(*this);
  }
  // The same reply followed by `piece` over and over, until the client stops reading or the
  // server stops; `then` applies only if the writing fails.
  RawReply then_endless(std::string piece) && {
    endless = std::move(piece);
    return std::move(*this);
  }
  // The same reply; then the connection waits at most `idle` for the next request and is closed
  // if none has begun to arrive by then, as a server's idle timeout does.
  RawReply idle_close_after(std::chrono::milliseconds idle) && {
    idle_limit = idle;
    return std::move(*this);
  }

  std::string bytes;
  Then then = Then::kNextRequest;
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds trickle{0};
  std::size_t trickle_from = 0;
  std::string endless;
  std::chrono::milliseconds idle_limit{0};
};

// Listens on 127.0.0.1 with a port chosen by the system, from construction until destruction.
// Each connection is served on a thread of its own, so a silent connection never holds up
// another. Requests are read one after another on a connection (keep-alive) until a reply
// closes it or the client does. `script` is called on those threads, possibly concurrently.
// Destruction stops at once, even during a delay or a silence.
class RawServer {
 public:
  using Script = std::function<RawReply(const RawRequest&)>;

  explicit RawServer(Script script);
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;
  ~RawServer();

  // False when the socket could not be set up; error() says why.
  bool listening() const { return port_ != 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string origin() const;

  std::vector<RawRequest> requests() const { return requests_.entries(); }
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    return requests_.wait_for(count, timeout);
  }
  // The client port of every connection accepted, in order.
  std::vector<int> connections() const { return connections_.entries(); }
  bool wait_for_connections(std::size_t count, std::chrono::milliseconds timeout) const {
    return connections_.wait_for(count, timeout);
  }
  // True once the server has ended at least `count` connections on its side (shut down, so the
  // client's end sees it at once); false if `timeout` passes first. A reset counts too.
  bool wait_for_ended(std::size_t count, std::chrono::milliseconds timeout) const {
    return ended_.wait_for(count, timeout);
  }

 private:
  void accept_loop();
  void serve(int fd, std::size_t connection, int client_port);
  // `idle`, when not zero, bounds the wait for the first byte of a request.
  bool read_request(int fd, std::string& buffer, RawRequest& request,
                    std::chrono::milliseconds idle);
  bool pause(std::chrono::milliseconds wait);
  bool write_reply(int fd, const RawReply& reply);
  void reset(int fd);

  Script script_;
  int listen_fd_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  int port_ = 0;
  std::string error_;

  std::mutex mutex_;
  std::condition_variable stop_requested_;
  bool stopping_ = false;
  std::vector<int> connection_fds_;
  std::vector<std::thread> workers_;

  RequestLog<RawRequest> requests_;
  RequestLog<int> connections_;
  RequestLog<std::size_t> ended_;
  std::thread acceptor_;
};

}  // namespace tamrix::fakes
