// Tests of FakeHttpServer: scripted answers, recorded requests, delays and stopping.
#include "fakes/fake_http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace tamrix::fakes {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Sends `request` as it is on a new connection to 127.0.0.1:`port` and returns everything the
// server writes until it closes the connection ("" when it cannot connect).
std::string exchange(int port, const std::string& request) {
  // If the socket cannot be made, connect fails on the bad descriptor and the result stays empty.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  std::string received;
  // The request must go out in a single send, since a partial one also yields "". MSG_NOSIGNAL
  // turns a connection the server has already closed into an error instead of a SIGPIPE that would
  // end the test program.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char chunk[4096];
    ssize_t got;
    // Ends only when the server closes or the read fails, so requests carry "Connection: close";
    // on a kept-alive connection this would go on waiting after the answer.
    while ((got = ::recv(fd, chunk, sizeof(chunk), 0)) > 0) {
      received.append(chunk, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return received;
}

// Without a line break, find gives npos and the whole response comes back, so an empty response
// stays empty.
std::string status_line(const std::string& response) {
  return response.substr(0, response.find("\r\n"));
}

// The check for npos matters: adding 4 to it would wrap around to 3 and cut the response at an
// arbitrary place.
std::string body(const std::string& response) {
  const auto end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

TEST(FakeHttpServer, RecordsRequestsAndAnswersFromItsScripts) {
  FakeHttpServer server;
  ASSERT_TRUE(server.listening()) << server.error();
  // Answers "pending" twice, then success: the shape of a polled endpoint.
  auto polls = std::make_shared<std::atomic<int>>(0);
  // The server copies the handler for each request it answers, so the counter is held by a shared
  // pointer and all copies count the same polls.
  server.handle("/api/auth/device/token", [polls](const RecordedRequest& request) {
    if (++*polls <= 2) {
      return ScriptedResponse{.status = 400, .body = R"({"error":"authorization_pending"})"};
    }
    return ScriptedResponse{.status = 200,
                            .body = "granted for " + request.body,
                            .headers = {{"X-Poll", std::to_string(polls->load())}}};
  });
  // The body is 7 bytes long, as Content-Length says.
  const std::string poll =
      "POST /api/auth/device/token?x=1&y=%20 HTTP/1.1\r\nHost: t\r\nContent-Type: application/json"
      "\r\nX-Mixed-Case: Value\r\nContent-Length: 7\r\nConnection: close\r\n\r\n{\"a\":1}";

  EXPECT_EQ(status_line(exchange(server.port(), poll)), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(body(exchange(server.port(), poll)), R"({"error":"authorization_pending"})");
  // Kept in a variable because every exchange advances the counter: this is poll 3, the first to
  // be granted.
  const std::string granted = exchange(server.port(), poll);
  EXPECT_EQ(status_line(granted), "HTTP/1.1 200 OK");
  EXPECT_NE(granted.find("\r\nX-Poll: 3\r\n"), std::string::npos);
  EXPECT_NE(granted.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  EXPECT_EQ(body(granted), "granted for {\"a\":1}");

  const std::string unscripted =
      exchange(server.port(), "GET /nowhere HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(status_line(unscripted), "HTTP/1.1 404 Not Found");

  // Three polls and the unscripted request make 4; the wait for a fifth has to time out.
  ASSERT_TRUE(server.wait_for_requests(4, 10s));
  EXPECT_FALSE(server.wait_for_requests(5, 50ms));
  const auto polled = server.requests_to("/api/auth/device/token");
  ASSERT_EQ(polled.size(), 3u);
  const RecordedRequest& first = polled[0];
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.path, "/api/auth/device/token");
  EXPECT_EQ(first.query, "x=1&y=%20");
  EXPECT_EQ(first.body, "{\"a\":1}");
  EXPECT_EQ(first.header("x-mixed-case"), "Value");
  EXPECT_EQ(first.header("content-type"), "application/json");
  // Lookup ignores case, so this would find httplib's own REMOTE_ADDR if recording did not filter
  // it out.
  EXPECT_EQ(first.header("remote_addr"), std::nullopt);
  EXPECT_GT(first.client_port, 0);
  EXPECT_EQ(server.requests().back().path, "/nowhere");
}

TEST(FakeHttpServer, DelaysAnswersAndStopsWithoutWaitingThemOut) {
  auto server = std::make_unique<FakeHttpServer>();
  ASSERT_TRUE(server->listening()) << server->error();
  server->respond("/slow", {.status = 200, .body = "late", .delay = 300ms});
  server->respond("/stuck", {.status = 200, .body = "never", .delay = 600s});
  const std::string slow = "GET /slow HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";

  const auto began = Clock::now();
  EXPECT_EQ(body(exchange(server->port(), slow)), "late");
  EXPECT_GE(Clock::now() - began, 300ms);

  const int port = server->port();
  // Takes the port by value, as the server is destroyed while this thread still runs.
  std::thread stuck([port] {
    static_cast<void>(
        exchange(port, "GET /stuck HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"));
  });
  // The slow request was the first, so a count of 2 means the stuck one has arrived; it is
  // recorded before its delay starts.
  ASSERT_TRUE(server->wait_for_requests(2, 10s));
  const auto stopping = Clock::now();
  // The destructor wakes the delayed answer and joins the server's thread; waiting the delay out
  // would take 600 s, far over the limit of 30 s.
  server.reset();
  EXPECT_LT(Clock::now() - stopping, 30s);
  stuck.join();
}

}  // namespace
}  // namespace tamrix::fakes
