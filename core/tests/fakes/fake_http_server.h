// FakeHttpServer: a scriptable HTTP server on 127.0.0.1 that records every request.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/field.h"
#include "fakes/test_authority.h"

namespace tamrix::fakes {

struct RecordedRequest {
  std::string method;
  std::string path;   // decoded, without the query
  std::string query;  // as sent, without the "?"; empty when there is none
  // As received, names spelled as the client spelled them; ordered by name, not by arrival
  // (use RawServer to see the exact bytes).
  std::vector<Field> headers = {};
  std::string body;
  int client_port = 0;

  // The value of the first header named `name` (compared without case), or nothing.
  std::optional<std::string> header(std::string_view name) const;
};

struct ScriptedResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<Field> headers = {};
  // Time to wait before answering; cut short when the server stops.
  std::chrono::milliseconds delay{0};
};

// Listens on 127.0.0.1 with a port chosen by the system, from construction until destruction,
// with keep-alive; up to 32 connections (or as many as the constructor says) are served at once,
// more wait for a free thread. Each path answers with its script; a path without one answers 404.
// Scripts may be set or replaced at any time from any thread; handlers run on the server's threads,
// possibly several at once. Every request is recorded before its handler runs.
class FakeHttpServer {
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

  FakeHttpServer() : FakeHttpServer(32) {}
  // Serves up to `connections` connections at once instead of 32.
  explicit FakeHttpServer(std::size_t connections);
  // Serves HTTPS instead, behind the server certificate `authority` issued for 127.0.0.1.
  explicit FakeHttpServer(const TestAuthority& authority);
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;
  ~FakeHttpServer();

  // Every request to `path` (any method) gets `response`.
  void respond(std::string path, ScriptedResponse response);
  // Every request to `path` gets what `handler` returns for it.
  void handle(std::string path, Handler handler);

  // False when the server could not be started; error() says why.
  bool listening() const;
  const std::string& error() const;
  int port() const;
  // "http://127.0.0.1:PORT", or "https://127.0.0.1:PORT" for a TLS server.
  std::string origin() const;

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  // True once at least `count` requests have arrived; false if `timeout` passes first.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct Impl;
  // Sets up the routes, binds and starts serving.
  void start(std::size_t connections);

  std::unique_ptr<Impl> impl_;
};

}  // namespace tamrix::fakes
