// Tests of http::Client against servers on 127.0.0.1: exchanges as sent, failures, limits, proxies.
#include "http/client.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fakes/fake_http_server.h"
#include "fakes/fake_proxy.h"
#include "fakes/full_descriptor_table.h"
#include "fakes/raw_server.h"
#include "fakes/untrusted_tls_server.h"
#include "fakes/worker_pool.h"

namespace tamrix::http {
namespace {

using namespace std::chrono_literals;
using fakes::FakeHttpServer;
using fakes::FakeProxy;
using fakes::finish;
using fakes::RawReply;
using fakes::RawRequest;
using fakes::RawServer;
using fakes::start_on;
using fakes::WorkerPool;
using Outcome = Result<Response, TransportError>;
using Clock = std::chrono::steady_clock;

// Starts `request` on the runtime; the future is ready when send() has finished.
std::future<Outcome> start(WorkerPool& runtime, Client& client, Request request) {
  // The client is passed by reference and not kept here, so the caller must hold it at least until
  // the request has started. The returned future outlives this call, and finish() turns it into an
  // optional that is empty when no outcome came in time.
  return start_on(runtime.executor(), client.send(std::move(request)));
}

// A failed create() is recorded with EXPECT rather than ASSERT, since a fatal assertion can't be
// used in a function that returns a value. The caller then gets a null pointer.
std::shared_ptr<Client> make_client(WorkerPool& runtime, ClientSettings settings) {
  auto client = Client::create(runtime.executor(), std::move(settings));
  EXPECT_TRUE(client.has_value());
  return client ? *client : nullptr;
}

// The 10 s default is well above what a local exchange takes, so a test that doesn't aim at the
// time limit meets it only when something hangs. It also differs from the 15 s that ClientSettings
// sets, which has a test of its own.
ClientSettings quick_settings(std::chrono::milliseconds limit = 10s) {
  ClientSettings settings;
  settings.time_limit = limit;
  return settings;
}

// The body is nullopt, not an empty string: a request without a body and one with an empty body
// are different values of Request. The body predicate keeps its default here and is set afterwards
// by the one test that needs it.
Request get(const std::string& url, std::vector<Header> headers = {}) {
  return Request{"GET", url, std::move(headers), std::nullopt};
}

// Takes its argument by value, so the caller's lines keep their order. Comparing two sorted lists
// ignores the order of headers but still counts duplicates, so a header sent twice fails the
// comparison.
std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The headers of every response: "Name=value", in order.
std::vector<std::string> fields(const Response& response) {
  // A list rather than a map, so that repeated names, their order and the spelling the server used
  // all take part in the comparison.
  std::vector<std::string> result;
  for (const auto& header : response.headers) result.push_back(header.name + "=" + header.value);
  return result;
}

// The pool belongs to the fixture, so it outlives every local of a test body. Clients made in a
// test are therefore destroyed before the io_context they run on, which is the order Client
// requires.
class ClientTest : public testing::Test {
 protected:
  WorkerPool runtime_{4};
};

// Compares the full set of header lines, not just the expected ones: a header that libcurl adds by
// itself, such as Expect, Accept-Encoding or a default Content-Type for a POST, makes the case
// fail.
TEST_F(ClientTest, SendsExactlyTheRequestHeadersAndBody) {
  RawServer server([](const RawRequest&) { return RawReply::respond(200, "done"); });
  ASSERT_TRUE(server.listening()) << server.error();
  // The port belongs in the Host line because the server doesn't listen on the default port of
  // http.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port());
  // Above the size for which libcurl would announce "Expect: 100-continue".
  const std::string large(1100000, 'x');
  // The expected lines are the bytes on the wire. The JSON body of the second case is 30 bytes
  // long, hence its Content-Length; "Bearer " keeps its trailing space; an empty value still sends
  // its header, as "x-empty:" with nothing after the colon. A POST without a body must announce a
  // length of 0.
  const struct {
    const char* name;
    Request request;
    std::string request_line;
    std::vector<std::string> header_lines;
  } cases[] = {
      {"GET with a bearer token",
       get(server.origin() + "/api/auth/get-session", {{"authorization", "Bearer abc.def"}}),
       "GET /api/auth/get-session HTTP/1.1",
       {host, "User-Agent: Tamrix Desktop", "Accept: */*", "authorization: Bearer abc.def"}},
      {"POST with a JSON body",
       {"POST",
        server.origin() + "/api/auth/device/code",
        {{"content-type", "application/json"}},
        std::string(R"({"client_id":"tamrix-desktop"})")},
       "POST /api/auth/device/code HTTP/1.1",
       {host, "User-Agent: Tamrix Desktop", "Accept: */*", "content-type: application/json",
        "Content-Length: 30"}},
      {"POST with the empty token and an origin",
       {"POST",
        server.origin() + "/api/auth/sign-out",
        {{"authorization", "Bearer "},
         {"origin", "http://127.0.0.1"},
         {"content-type", "application/json"}},
        std::string("{}")},
       "POST /api/auth/sign-out HTTP/1.1",
       {host, "User-Agent: Tamrix Desktop", "Accept: */*", "authorization: Bearer ",
        "origin: http://127.0.0.1", "content-type: application/json", "Content-Length: 2"}},
      {"POST with a body but no content type",
       {"POST", server.origin() + "/raw", {}, large},
       "POST /raw HTTP/1.1",
       {host, "User-Agent: Tamrix Desktop", "Accept: */*", "Content-Length: 1100000"}},
      {"POST without a body",
       {"POST", server.origin() + "/empty", {}, std::nullopt},
       "POST /empty HTTP/1.1",
       {host, "User-Agent: Tamrix Desktop", "Accept: */*", "Content-Length: 0"}},
      {"values with a tab, high bytes and nothing",
       get(server.origin() + "/odd?q=1",
           {{"x-tab", "a\tb"}, {"x-utf8", "caf\xc3\xa9"}, {"x-empty", ""}}),
       "GET /odd?q=1 HTTP/1.1",
       {host, "User-Agent: Tamrix Desktop", "Accept: */*", "x-tab: a\tb", "x-utf8: caf\xc3\xa9",
        "x-empty:"}},
  };
  // One client serves all cases in turn, so each request may travel on the connection its
  // predecessor left behind, and nothing of an earlier request may show up in a later one.
  auto client = make_client(runtime_, quick_settings());
  std::size_t seen = 0;
  for (const auto& c : cases) {
    // The case is const, so the request is copied here and its body is still there to be compared
    // with what arrived.
    auto future = start(runtime_, *client, c.request);
    const auto outcome = finish(future);
    ASSERT_TRUE(outcome.has_value()) << c.name;
    ASSERT_TRUE(outcome->has_value()) << c.name << ": " << outcome->error().message;
    EXPECT_EQ((*outcome)->status, 200) << c.name;
    EXPECT_EQ((*outcome)->body.value(), "done") << c.name;

    // The server's list grows across the cases, so it must be exactly one longer each time: 1
    // after the first case, 6 after the last. A request that was sent twice would show up here.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), ++seen) << c.name;
    const RawRequest& arrived = requests.back();
    EXPECT_EQ(arrived.request_line, c.request_line) << c.name;
    EXPECT_EQ(sorted(arrived.header_lines()), sorted(c.header_lines)) << c.name;
    // A request without a body is expected to arrive with an empty one, so both kinds can go
    // through the same comparison.
    EXPECT_EQ(arrived.body, c.request.body.value_or("")) << c.name;
  }
}

// Covers two things a client library could do on its own: follow a redirect, and mix the headers
// of an interim response into those of the final one.
TEST_F(ClientTest, HandsBackStatusHeadersAndBodyUnchanged) {
  RawServer server([](const RawRequest& request) {
    // The space after the path ends the match at the whole path, so "/moved" can't match a longer
    // path that begins the same way.
    if (request.request_line.starts_with("GET /moved ")) {
      return RawReply::respond(302, "elsewhere", {{"Location", "/target"}});
    }
    // The interim 103 carries a Link header that must not reach the caller. The final head has
    // spaces around the value of X-Two to show which of them are removed.
    if (request.request_line.starts_with("GET /hints ")) {
      return RawReply::send(
          "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n"
          "HTTP/1.1 201 Created\r\nX-One: a\r\nX-Two:  b c \r\nContent-Length: 4\r\n\r\nmade");
    }
    // Reached only if the client asks for something else, which here would be the redirect's
    // target.
    return RawReply::respond(200, "target");
  });
  ASSERT_TRUE(server.listening()) << server.error();
  auto client = make_client(runtime_, quick_settings());

  auto moved = start(runtime_, *client, get(server.origin() + "/moved"));
  const auto redirect = finish(moved);
  ASSERT_TRUE(redirect && redirect->has_value());
  EXPECT_EQ((*redirect)->status, 302);
  // The Location value comes back as the server wrote it, still relative and not resolved against
  // the request's URL. The 9 is the length of "elsewhere".
  EXPECT_EQ(fields(**redirect), (std::vector<std::string>{"Location=/target", "Content-Length=9"}));
  EXPECT_EQ((*redirect)->body.value(), "elsewhere");
  // Following the redirect would have asked for /target before the response came back.
  EXPECT_EQ(server.requests().size(), 1u);

  auto hints = start(runtime_, *client, get(server.origin() + "/hints"));
  const auto created = finish(hints);
  ASSERT_TRUE(created && created->has_value());
  EXPECT_EQ((*created)->status, 201);
  // Link is missing because it belonged to the 103. Of "  b c " the outer spaces are gone and the
  // inner one is kept, so the value is "b c".
  EXPECT_EQ(fields(**created),
            (std::vector<std::string>{"X-One=a", "X-Two=b c", "Content-Length=4"}));
  EXPECT_EQ((*created)->body.value(), "made");
}

// A port on which nothing listens: the socket is bound but never listens, so connecting is
// refused for as long as it stays open, and no other test can take the port meanwhile.
class RefusingPort {
 public:
  // The port in the address is left at zero, which lets the kernel choose a free one; getsockname
  // then reads back which it was.
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      // Left at 0 when bind or getsockname fails, so 0 tells the test that there is no port to
      // use.
      port_ = ntohs(address.sin_port);
    }
  }
  // Closing the socket gives the port back to the system, so the object must live until the
  // request against it has finished.
  ~RefusingPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// The dividing line is the end of the final response's head. Until the blank line after the
// headers has arrived there is no Response at all, only a TransportError. From then on the caller
// gets the status and headers, and whatever goes wrong shows up as an error in the body alone.
TEST_F(ClientTest, TellsAMissingResponseFromAnUnreadableBody) {
  constexpr std::chrono::milliseconds kLimit = 2s;
  // The names follow the two levels of the result: an outer error without a Response, or a
  // Response whose body holds an error.
  enum class Expect { kTransportFailure, kBodyFailure };
  const struct {
    const char* name;
    RawReply reply;
    Expect expect;
  } cases[] = {
      {"closed without a response", RawReply::close(), Expect::kTransportFailure},
      {"no answer within the limit", RawReply::silence(), Expect::kTransportFailure},
      {"only an interim response",
       RawReply::send("HTTP/1.1 100 Continue\r\n\r\n", RawReply::Then::kClose),
       Expect::kTransportFailure},
      {"half a status line", RawReply::send("HTTP/1.1 20", RawReply::Then::kClose),
       Expect::kTransportFailure},
      {"headers cut short", RawReply::send("HTTP/1.1 200 OK\r\nContent-Le", RawReply::Then::kClose),
       Expect::kTransportFailure},
      {"body cut short",
       RawReply::send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial",
                      RawReply::Then::kClose),
       Expect::kBodyFailure},
      {"body stalls past the limit",
       RawReply::send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial",
                      RawReply::Then::kSilence),
       Expect::kBodyFailure},
      {"chunked body cut short",
       RawReply::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel",
                      RawReply::Then::kClose),
       Expect::kBodyFailure},
  };
  for (const auto& c : cases) {
    // Each case has its own server and client, so no kept connection or recorded request carries
    // over. The handler refers to the case, which outlives the server.
    RawServer server([&c](const RawRequest&) { return c.reply; });
    ASSERT_TRUE(server.listening()) << server.error();
    // Long enough that a loaded machine still gets the head of a stalled body in before it.
    auto client = make_client(runtime_, quick_settings(kLimit));
    // Taken before the request starts, so the elapsed time includes the whole of its time limit.
    const auto began = Clock::now();
    auto future = start(runtime_, *client, get(server.origin() + "/x"));
    const auto outcome = finish(future);
    ASSERT_TRUE(outcome.has_value()) << c.name;
    // The wording of the errors is left open here, since it depends on the way the connection
    // failed; there just has to be one.
    if (c.expect == Expect::kTransportFailure) {
      ASSERT_FALSE(outcome->has_value()) << c.name;
      EXPECT_FALSE(outcome->error().message.empty()) << c.name;
    } else {
      ASSERT_TRUE(outcome->has_value()) << c.name << ": " << outcome->error().message;
      // The status read before the body broke off is still handed over, so a caller can act on it
      // without the body.
      EXPECT_EQ((*outcome)->status, 200) << c.name;
      ASSERT_FALSE((*outcome)->body.has_value()) << c.name;
      EXPECT_FALSE((*outcome)->body.error().empty()) << c.name;
    }
    // For the two cases where the server goes silent, the failure must come from the 2 s limit and
    // not from something earlier. The 100 ms of slack sets the lowest accepted time at 1.9 s.
    if (c.reply.then == RawReply::Then::kSilence) {
      EXPECT_GE(Clock::now() - began, kLimit - 100ms) << c.name;
    }
  }
}

TEST_F(ClientTest, ARefusedConnectionIsATransportFailure) {
  RefusingPort refusing;
  // A zero would mean that the port couldn't be reserved; the test stops there, because a refusal
  // from port 0 would prove nothing about the client.
  ASSERT_NE(refusing.port(), 0);
  auto client = make_client(runtime_, quick_settings());
  auto future =
      start(runtime_, *client, get("http://127.0.0.1:" + std::to_string(refusing.port()) + "/"));
  const auto outcome = finish(future);
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->has_value());
  EXPECT_FALSE(outcome->error().message.empty());
}

// The server speaks TLS with a certificate that the system's trust store doesn't vouch for, so the
// exchange must end in the handshake.
TEST_F(ClientTest, AnUntrustedCertificateIsATransportFailure) {
  fakes::UntrustedTlsServer server;
  ASSERT_TRUE(server.listening()) << server.error();
  auto client = make_client(runtime_, quick_settings());
  auto future = start(runtime_, *client, get(server.origin() + "/api/auth/get-session"));
  const auto outcome = finish(future);
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->has_value()) << "status " << (*outcome)->status;
  EXPECT_FALSE(outcome->error().message.empty());
  // Certificates are checked before any HTTP bytes are sent. The count of 0 shows that a request,
  // with whatever bearer token it may carry, doesn't reach a server that failed the check.
  EXPECT_EQ(server.requests(), 0);
}

// Uses untouched ClientSettings, so that a change of the default limit is noticed. This test takes
// the full 15 s.
TEST_F(ClientTest, TheDefaultLimitEndsASilentRequestAfterFifteenSeconds) {
  RawServer server([](const RawRequest&) { return RawReply::silence(); });
  ASSERT_TRUE(server.listening()) << server.error();
  auto client = make_client(runtime_, ClientSettings{});
  const auto began = Clock::now();
  auto future = start(runtime_, *client, get(server.origin() + "/api/auth/get-session"));
  // Waiting up to 40 s leaves room for the checks below to report a late end, instead of the wait
  // itself giving up first.
  const auto outcome = finish(future, 40s);
  const auto elapsed = Clock::now() - began;
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->has_value());
  // The lower bound catches a request that failed early for another reason; the wide upper one
  // allows for a loaded machine.
  EXPECT_GE(elapsed, 14s);
  EXPECT_LE(elapsed, 25s);
  // A request that ran out of time has reached the server once and isn't repeated.
  EXPECT_EQ(server.requests().size(), 1u);
}

// A line break in a header value would let a caller's data start a new header line, so such
// requests must be turned down before anything is sent. The same goes for names and methods that
// aren't tokens.
TEST_F(ClientTest, RefusesUnsendableRequestsWithoutTouchingTheNetwork) {
  RawServer server([](const RawRequest&) { return RawReply::respond(200, "ok"); });
  ASSERT_TRUE(server.listening()) << server.error();
  // The expected message names the header but doesn't repeat its value, which for this header is a
  // credential.
  const std::string url = server.origin() + "/api/auth/get-session";
  const std::string value_message =
      "The request header authorization has a value that cannot be sent";
  const std::string name_message = "A request header name is not a valid token";
  // The case with a nul gives the string's length, 10, explicitly: "Bearer a" is 8 bytes, then the
  // nul and the "b". Without the length the string would end at the nul and be a valid value of 8
  // bytes.
  const struct {
    const char* name;
    Request request;
    std::string message;
  } cases[] = {
      {"line feed", get(url, {{"authorization", "Bearer a\nb"}}), value_message},
      {"carriage return and line feed", get(url, {{"authorization", "Bearer a\r\nX-Injected: 1"}}),
       value_message},
      {"nul", get(url, {{"authorization", std::string("Bearer a\0b", 10)}}), value_message},
      {"escape", get(url, {{"authorization", "Bearer \x1b"}}), value_message},
      {"delete", get(url, {{"authorization", "Bearer \x7f"}}), value_message},
      {"space in a name", get(url, {{"bad name", "v"}}), name_message},
      {"colon in a name", get(url, {{"x:y", "v"}}), name_message},
      {"empty name", get(url, {{"", "v"}}), name_message},
      {"method with a space",
       {"GET /other", url, {}, std::nullopt},
       "The request method is not a valid token"},
  };
  auto client = make_client(runtime_, quick_settings());
  for (const auto& c : cases) {
    auto future = start(runtime_, *client, c.request);
    const auto outcome = finish(future);
    ASSERT_TRUE(outcome.has_value()) << c.name;
    ASSERT_FALSE(outcome->has_value()) << c.name;
    // Compared in full, unlike the errors that arise on the network: these words are the same for
    // every kind of bad value or name.
    EXPECT_EQ(outcome->error().message, c.message) << c.name;
  }
  // A sound request afterwards is the first thing the server ever sees.
  auto future = start(runtime_, *client, get(url, {{"authorization", "Bearer fine"}}));
  const auto outcome = finish(future);
  ASSERT_TRUE(outcome && outcome->has_value());
  // One connection in total means that the nine refused requests didn't even connect, which the
  // list of requests alone wouldn't show.
  EXPECT_EQ(server.connections().size(), 1u);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].request_line, "GET /api/auth/get-session HTTP/1.1");
}

// The second request differs from the first in method, path and body, so the reuse doesn't depend
// on the requests being alike.
TEST_F(ClientTest, SequentialRequestsShareOneConnection) {
  FakeHttpServer server;
  ASSERT_TRUE(server.listening()) << server.error();
  server.respond("/api/auth/get-session", {.status = 200, .body = R"({"user":null})"});
  server.respond("/api/auth/sign-out", {.status = 200, .body = "{}"});
  auto client = make_client(runtime_, quick_settings());

  auto first = start(runtime_, *client, get(server.origin() + "/api/auth/get-session"));
  // The first response must be complete before the second request starts; while it is still in
  // flight its connection is busy and libcurl would open another.
  const auto session = finish(first);
  ASSERT_TRUE(session && session->has_value());
  EXPECT_EQ((*session)->body.value(), R"({"user":null})");
  auto second = start(runtime_, *client,
                      Request{"POST",
                              server.origin() + "/api/auth/sign-out",
                              {{"content-type", "application/json"}},
                              std::string("{}")});
  const auto sign_out = finish(second);
  ASSERT_TRUE(sign_out && sign_out->has_value());
  EXPECT_EQ((*sign_out)->body.value(), "{}");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, "{}");
  // Both connections start from the same address, so an equal client port means that it is the
  // same connection.
  EXPECT_EQ(requests[0].client_port, requests[1].client_port);
}

TEST_F(ClientTest, OpensANewConnectionWhenTheServerClosedTheKeptOne) {
  // The server closes each connection right after its response, as an idle timeout would.
  RawServer server([](const RawRequest&) {
    // respond() builds the usual reply; changing what follows it makes the server end the
    // connection once the reply is out.
    auto reply = RawReply::respond(200, "once");
    reply.then = RawReply::Then::kClose;
    return reply;
  });
  ASSERT_TRUE(server.listening()) << server.error();
  auto client = make_client(runtime_, quick_settings());
  // The first round waits for zero ended connections and goes straight on; round 2 waits until two
  // have ended.
  for (int i = 0; i < 3; ++i) {
    // Only once the server has ended the kept connection: a request sent before its end arrives
    // would be lost on it, and is not sent again.
    ASSERT_TRUE(server.wait_for_ended(static_cast<std::size_t>(i), 10s));
    auto future = start(runtime_, *client, get(server.origin() + "/again"));
    const auto outcome = finish(future);
    ASSERT_TRUE(outcome.has_value()) << i;
    ASSERT_TRUE(outcome->has_value()) << i << ": " << outcome->error().message;
    EXPECT_EQ((*outcome)->body.value(), "once");
  }
  // Three requests on three connections: none of them was tried on a connection that had already
  // ended.
  EXPECT_EQ(server.connections().size(), 3u);
}

// Runs with GET as well as POST because the rule doesn't depend on the method: even a GET, which
// could be repeated without harm, is left to the caller to repeat.
TEST_F(ClientTest, ARequestLostOnAKeptConnectionIsNotSentAgain) {
  // The second request arrives whole on the kept connection, which then ends without a response
  // byte: libcurl's own resend would bring it a second time, on a new connection.
  const struct {
    const char* name;
    RawReply::Then then;
    const char* method;
  } cases[] = {
      {"GET, reset", RawReply::Then::kReset, "GET"},
      {"GET, closed", RawReply::Then::kClose, "GET"},
      {"POST, reset", RawReply::Then::kReset, "POST"},
      {"POST, closed", RawReply::Then::kClose, "POST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts the requests of one case. It is declared before the server, so it is still there
    // while the server's handler can run.
    std::atomic<int> seen{0};
    // The first request gets a normal reply, which leaves a kept connection. Each later one gets
    // no bytes at all, and its connection is then closed or reset as the case says.
    RawServer server([&](const RawRequest&) {
      if (seen++ == 0) return RawReply::respond(200, "warm");
      return RawReply::send("", c.then);
    });
    ASSERT_TRUE(server.listening()) << server.error();
    auto client = make_client(runtime_, quick_settings());
    const std::string method = c.method;
    // The POST carries a small body and the GET none. The same method and body go into both
    // requests, so they are copied into each.
    const std::optional<std::string> body =
        method == "POST" ? std::optional<std::string>("{}") : std::nullopt;
    auto warm = start(runtime_, *client, Request{method, server.origin() + "/x", {}, body});
    const auto first = finish(warm);
    ASSERT_TRUE(first && first->has_value());
    auto lost = start(runtime_, *client, Request{method, server.origin() + "/x", {}, body});
    const auto second = finish(lost);
    ASSERT_TRUE(second.has_value());
    ASSERT_FALSE(second->has_value()) << "status " << (*second)->status;
    // The exact text matters, because it tells the client's own refusal to send again from an
    // ordinary failure of the connection.
    EXPECT_EQ(second->error().message,
              "The connection closed before any response arrived; the request is not sent again");

    // Both went over the one kept connection, and nothing came after them. (libcurl has already
    // opened a new connection when it is stopped from sending again; nothing is sent on it.)
    const auto requests = server.requests();
    // One request to warm the connection up and one that was lost. A resend would make it three,
    // and would have been met by the handler like the second.
    ASSERT_EQ(requests.size(), 2u);
    // Connections are numbered from 0 in the order in which they were made, so this is the one the
    // first request opened.
    EXPECT_EQ(requests[1].connection, 0u);
  }
}

// The counterpart of the test above: there the connection breaks after the request went out, here
// it is already closed before the request starts.
TEST_F(ClientTest, AServerClosingIdleConnectionsCostsNoRequest) {
  // libcurl looks at a kept connection before reusing it; one the server has closed while idle
  // is left for a new one, so that no request is lost to it. (1 s idle and calls 1.1 s apart, 20
  // calls: no failure either; here the margin is wider so that a loaded machine keeps to it.)
  constexpr int kCalls = 5;
  // The server closes 200 ms after its reply and the next call comes 1 s later, which leaves about
  // 800 ms for the close to reach the client.
  RawServer server(
      [](const RawRequest&) { return RawReply::respond(200, "fresh").idle_close_after(200ms); });
  ASSERT_TRUE(server.listening()) << server.error();
  auto client = make_client(runtime_, quick_settings());
  int failures = 0;
  for (int i = 0; i < kCalls; ++i) {
    // No pause before the first call, since there is no kept connection yet.
    if (i > 0) std::this_thread::sleep_for(1s);
    auto future = start(runtime_, *client, get(server.origin() + "/again"));
    const auto outcome = finish(future);
    ASSERT_TRUE(outcome.has_value());
    // Counted instead of asserted, so that all five calls run and the result shows how many were
    // lost.
    if (!outcome->has_value()) ++failures;
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kCalls));
  // As many connections as calls shows that the server really had closed each one in between. If
  // connections were reused, the test would pass without having checked anything.
  EXPECT_EQ(server.connections().size(), static_cast<std::size_t>(kCalls));
}

// Given to Request::needs_body, which takes the status and says whether the body is wanted. False
// for 401 and true for everything else.
bool all_but_401(long status) { return status != 401; }

TEST_F(ClientTest, AStatusWhoseBodyIsNotNeededEndsTheExchangeAtTheHead) {
  // The head arrives at once; the 40-byte body would take 20 s.
  const std::string body(40, 'b');
  // Kept apart from the body so that its size marks the byte after which the server begins to
  // trickle.
  const std::string head =
      "HTTP/1.1 401 Unauthorized\r\nX-Kind: unread\r\nContent-Length: 40\r\n\r\n";
  std::atomic<int> seen{0};
  RawServer server([&](const RawRequest&) {
    if (seen++ == 0) return RawReply::send(head + body).trickled_after(head.size(), 500ms);
    return RawReply::respond(200, "next");
  });
  ASSERT_TRUE(server.listening()) << server.error();
  // With a limit of 60 s neither the time limit nor the 20 s of the body can explain an end within
  // 3 s; only stopping at the head can.
  auto client = make_client(runtime_, quick_settings(60s));
  Request request = get(server.origin() + "/api/auth/get-session");
  request.needs_body = &all_but_401;
  const auto began = Clock::now();
  auto future = start(runtime_, *client, std::move(request));
  const auto outcome = finish(future);
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(outcome->has_value()) << outcome->error().message;
  EXPECT_LT(Clock::now() - began, 3s);
  EXPECT_EQ((*outcome)->status, 401);
  // The headers are complete although the body was skipped, and Content-Length still gives the 40
  // bytes that were announced.
  EXPECT_EQ(fields(**outcome), (std::vector<std::string>{"X-Kind=unread", "Content-Length=40"}));
  // An unread body is an error and not an empty string, so a caller can't take it for a body that
  // was really empty.
  ASSERT_FALSE((*outcome)->body.has_value());
  EXPECT_EQ((*outcome)->body.error(), "The body was not read");

  // The rest of that body is never read, so the connection cannot carry the next request.
  Request next = get(server.origin() + "/api/auth/get-session");
  // The same predicate as before, but this answer is a 200, so its body is read and handed over.
  next.needs_body = &all_but_401;
  auto following = start(runtime_, *client, std::move(next));
  const auto second = finish(following);
  ASSERT_TRUE(second && second->has_value());
  EXPECT_EQ((*second)->body.value(), "next");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Connection 1 is the second one. On the first, the unread bytes would be taken for the start of
  // the next response.
  EXPECT_EQ(requests[1].connection, 1u);
}

// Checks both sides of the limit for a body whose length is announced and for one whose length
// isn't known in advance, then for one that has no end.
TEST_F(ClientTest, ABodyIsHeldUpToTheLimitAndNoFurther) {
  // The default limit, 256 KiB.
  constexpr std::size_t kLimit = std::size_t{256} * 1024;
  auto with_length = [](std::size_t size) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" +
           std::string(size, 'a');
  };
  // Builds a complete chunked response. For the limit of 262144 bytes that is exactly 64 chunks of
  // 4096; with one byte more, a 65th chunk of size 1 follows.
  auto chunked = [](std::size_t size) {
    // Chunks of 4096 bytes and a last short one.
    std::string bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (std::size_t left = size; left > 0;) {
      const std::size_t piece = std::min<std::size_t>(left, 4096);
      char size_line[32];
      // Chunk sizes are written in hexadecimal: 4096 becomes "1000", the last single byte "1".
      std::snprintf(size_line, sizeof(size_line), "%zx\r\n", piece);
      bytes += size_line + std::string(piece, 'a') + "\r\n";
      left -= piece;
    }
    // A chunk of size zero and an empty line end the body. Without them a body at the limit would
    // count as cut short.
    return bytes + "0\r\n\r\n";
  };
  // One whole chunk, 1000 in hexadecimal being 4096 bytes, so the body stays well formed however
  // often it is repeated. What ends the exchange is then its size and not a broken chunk.
  const std::string endless_piece = "1000\r\n" + std::string(4096, 'e') + "\r\n";
  // Zero can stand for an unreadable body because none of the cases expects an empty one.
  const struct {
    const char* name;
    RawReply reply;
    std::size_t held;  // the body's size, or 0 when it must be unreadable
  } cases[] = {
      {"one byte under", RawReply::send(with_length(kLimit - 1)), kLimit - 1},
      {"at the limit", RawReply::send(with_length(kLimit)), kLimit},
      {"one byte over", RawReply::send(with_length(kLimit + 1)), 0},
      {"chunked, at the limit", RawReply::send(chunked(kLimit)), kLimit},
      {"chunked, one byte over", RawReply::send(chunked(kLimit + 1)), 0},
      {"endless chunked",
       RawReply::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
           .then_endless(endless_piece),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&c](const RawRequest&) { return c.reply; });
    ASSERT_TRUE(server.listening()) << server.error();
    // The limit of 60 s is far beyond the 20 s allowed below, so an endless body that is cut off
    // in time must have been cut off by its size.
    auto client = make_client(runtime_, quick_settings(60s));
    const auto began = Clock::now();
    auto future = start(runtime_, *client, get(server.origin() + "/api/auth/get-session"));
    const auto outcome = finish(future);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(outcome->has_value()) << outcome->error().message;
    // Going past the limit spoils just the body; the status from the head still arrives.
    EXPECT_EQ((*outcome)->status, 200);
    if (c.held > 0) {
      ASSERT_TRUE((*outcome)->body.has_value()) << (*outcome)->body.error();
      EXPECT_EQ((*outcome)->body.value().size(), c.held);
    } else {
      ASSERT_FALSE((*outcome)->body.has_value());
      // The same words whether the length was announced or not. The number is the limit itself,
      // 256 * 1024, and not the size of the body.
      EXPECT_EQ((*outcome)->body.error(), "The body exceeded the limit of 262144 bytes");
      // Ended when the limit was passed, not at the time limit.
      EXPECT_LT(Clock::now() - began, 20s);
    }
  }
}

TEST_F(ClientTest, AnEndlessHeadIsATransportFailure) {
  // libcurl itself refuses a head past 300 KiB.
  RawServer server([](const RawRequest&) {
    // Each filler line is 112 bytes, so the 300 KiB (307200 bytes) are passed after about 2743
    // lines. The blank line that would end the head never comes.
    return RawReply::send("HTTP/1.1 200 OK\r\n")
        .then_endless("X-Filler: " + std::string(100, 'f') + "\r\n");
  });
  ASSERT_TRUE(server.listening()) << server.error();
  auto client = make_client(runtime_, quick_settings(60s));
  const auto began = Clock::now();
  auto future = start(runtime_, *client, get(server.origin() + "/api/auth/get-session"));
  const auto outcome = finish(future);
  ASSERT_TRUE(outcome.has_value());
  // Unlike a body that is too large, this leaves no Response: the head was never complete, so
  // there is no status to hand over.
  ASSERT_FALSE(outcome->has_value()) << "status " << (*outcome)->status;
  EXPECT_LT(Clock::now() - began, 20s);
}

TEST_F(ClientTest, GoesThroughTheProxyOfTheUrlsScheme) {
  FakeProxy proxy;
  // Set in the variables that must lose or not apply. If the client picks it, its own text and its
  // list of requests give that away.
  FakeProxy unused("the wrong proxy");
  FakeHttpServer server;
  ASSERT_TRUE(proxy.listening() && unused.listening() && server.listening());
  server.respond("/direct", {.status = 200, .body = "direct"});
  const std::string direct_url = server.origin() + "/direct";

  // Built as from_environment would build them from these variables.
  auto from = [](const std::map<std::string, std::string, std::less<>>& variables) {
    // from_variables asks for one variable at a time through this function. The map is copied into
    // it, so it stays valid after the case table's temporaries are gone.
    return ProxySettings::from_variables(
        [variables](std::string_view name) -> std::optional<std::string> {
          // The lookup by string_view works without building a string because the map's
          // comparator, std::less<>, accepts other key types.
          if (auto found = variables.find(name); found != variables.end()) return found->second;
          return std::nullopt;
        });
  };
  // Names under .test are reserved and have no public address, so an answer for account.test can
  // only come from the proxy. For http the proxy sees the whole URL in the request line. For https
  // it sees a CONNECT with the host and the default port 443, and the request itself then fails.
  const struct {
    const char* name;
    ProxySettings proxies;
    std::string url;
    std::string proxy_line;  // the request line the proxy must see; empty for none
    std::string body;        // what the response must say; empty for a transport failure
  } cases[] = {
      {"upper-case HTTP_PROXY for http", from({{"HTTP_PROXY", proxy.origin()}}),
       "http://account.test/api/auth/get-session",
       "GET http://account.test/api/auth/get-session HTTP/1.1", "answered by the proxy"},
      {"lower case wins", from({{"HTTP_PROXY", unused.origin()}, {"http_proxy", proxy.origin()}}),
       "http://account.test:8080/x?y=1", "GET http://account.test:8080/x?y=1 HTTP/1.1",
       "answered by the proxy"},
      {"ALL_PROXY when the scheme has none", from({{"ALL_PROXY", proxy.origin()}}),
       "http://account.test/all", "GET http://account.test/all HTTP/1.1", "answered by the proxy"},
      {"HTTPS_PROXY tunnels https",
       from({{"HTTPS_PROXY", proxy.origin()}, {"HTTP_PROXY", unused.origin()}}),
       "https://account.test/api/auth/device/code", "CONNECT account.test:443 HTTP/1.1", ""},
      {"NO_PROXY bypasses",
       from({{"HTTP_PROXY", unused.origin()}, {"NO_PROXY", "localhost,127.0.0.1"}}), direct_url, "",
       "direct"},
      {"HTTPS_PROXY is not for http", from({{"HTTPS_PROXY", unused.origin()}}), direct_url, "",
       "direct"},
  };
  for (const auto& c : cases) {
    // The proxy is shared by all cases and its list keeps growing, so each case looks only at what
    // it added.
    const std::size_t before = proxy.request_lines().size();
    // The values go in by position: user agent, time limit, proxies. The body limit and the
    // descriptor holders keep their defaults, and a change in the order of the fields would have
    // to be followed here.
    auto client = make_client(runtime_, ClientSettings{"Tamrix Desktop", 10s, c.proxies});
    auto future = start(runtime_, *client, get(c.url));
    const auto outcome = finish(future);
    ASSERT_TRUE(outcome.has_value()) << c.name;
    if (c.body.empty()) {
      EXPECT_FALSE(outcome->has_value()) << c.name;
    } else {
      ASSERT_TRUE(outcome->has_value()) << c.name << ": " << outcome->error().message;
      EXPECT_EQ((*outcome)->body.value(), c.body) << c.name;
    }
    const auto lines = proxy.request_lines();
    if (c.proxy_line.empty()) {
      // Nothing new at the proxy means that the request went straight to the server.
      EXPECT_EQ(lines.size(), before) << c.name;
    } else {
      ASSERT_EQ(lines.size(), before + 1) << c.name;
      EXPECT_EQ(lines.back(), c.proxy_line) << c.name;
    }
  }
  // Checked once at the end for all cases, since not one of them may use this proxy.
  EXPECT_TRUE(unused.request_lines().empty());
  // The two cases that go direct, NO_PROXY and an HTTPS_PROXY for an http URL.
  EXPECT_EQ(server.requests().size(), 2u);
}

// Whether the build's libcurl is in this process, without loading it.
bool libcurl_loaded() {
  // With RTLD_NOLOAD dlopen returns a handle only for a library that is already loaded. A handle
  // gained this way adds a reference, which has to be given back with dlclose.
  void* handle = ::dlopen(TAMRIX_CURL_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

TEST(ClientLoading, LoadsLibcurlWhenTheFirstRequestIsSent) {
  // libcurl never leaves a process once loaded, so this holds only for a fresh one.
  if (libcurl_loaded()) {
    GTEST_SKIP() << "libcurl was loaded by an earlier test; run this test in its own process";
  }
  WorkerPool runtime(2);
  RawServer server([](const RawRequest&) { return RawReply::respond(200, "first"); });
  ASSERT_TRUE(server.listening()) << server.error();
  auto client = make_client(runtime, quick_settings());
  // Creating the client must not have loaded the library; the check comes before the first send(),
  // which does.
  EXPECT_FALSE(libcurl_loaded());

  auto future = start(runtime, *client, get(server.origin() + "/first"));
  const auto outcome = finish(future);
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(outcome->has_value()) << outcome->error().message;
  EXPECT_EQ((*outcome)->body.value(), "first");
  EXPECT_TRUE(libcurl_loaded());
}

TEST(ClientLoading, WithoutLibcurlTheClientIsMadeButEveryRequestFails) {
  WorkerPool runtime(2);
  RawServer server([](const RawRequest&) { return RawReply::respond(200, "unreachable"); });
  ASSERT_TRUE(server.listening()) << server.error();
  // The library is handed in with a name that doesn't exist. CurlLibrary doesn't try to load it
  // when it is made, so create() still succeeds.
  auto client = Client::create(runtime.executor(), quick_settings(),
                               std::make_shared<CurlLibrary>("libtamrix-missing-curl.so.4"));
  ASSERT_TRUE(client.has_value()) << client.error();
  // The second request meets the outcome the first one's attempt left behind.
  for (int i = 0; i < 2; ++i) {
    auto future = start(runtime, **client, get(server.origin() + "/api/auth/get-session"));
    const auto outcome = finish(future);
    ASSERT_TRUE(outcome.has_value()) << i;
    ASSERT_FALSE(outcome->has_value()) << i;
    // Only the beginning and the library's name are fixed; the text between and after them comes
    // from the system's loader.
    EXPECT_THAT(outcome->error().message, testing::StartsWith("Could not load libcurl: ")) << i;
    EXPECT_THAT(outcome->error().message, testing::HasSubstr("libtamrix-missing-curl.so.4")) << i;
  }
  EXPECT_TRUE(server.connections().empty());
}

TEST(ClientConcurrency, HungRequestsDoNotHoldUpOthers) {
  // Fewer worker threads than hung requests: only a loop that never blocks gets through.
  WorkerPool runtime(2);
  RawServer silent([](const RawRequest&) { return RawReply::silence(); });
  FakeHttpServer healthy;
  ASSERT_TRUE(silent.listening() && healthy.listening());
  healthy.respond("/api/auth/get-session", {.status = 200, .body = "alive"});
  auto client = make_client(runtime, quick_settings(60s));

  std::vector<std::future<Outcome>> hung;
  // The futures of the four requests that will get no answer. They are kept so that the test can
  // check that they are still waiting, and later that they end.
  hung.reserve(4);
  for (int i = 0; i < 4; ++i)
    hung.push_back(start(runtime, *client, get(silent.origin() + "/hang")));
  // Waits until all four have reached the server, so that they are truly in flight when the fifth
  // request is timed.
  ASSERT_TRUE(silent.wait_for_requests(4, 30s));

  const auto began = Clock::now();
  auto future = start(runtime, *client, get(healthy.origin() + "/api/auth/get-session"));
  const auto outcome = finish(future, 30s);
  ASSERT_TRUE(outcome && outcome->has_value());
  EXPECT_EQ((*outcome)->body.value(), "alive");
  EXPECT_LT(Clock::now() - began, 5s);
  for (auto& request : hung) {
    // A wait of zero just asks for the state: the hung requests must still be open, otherwise the
    // healthy one would not have had to get past them.
    EXPECT_EQ(request.wait_for(0s), std::future_status::timeout);
  }

  // Destroying the client ends what is still in flight.
  client.reset();
  for (auto& request : hung) {
    const auto ended = finish(request, 30s);
    ASSERT_TRUE(ended.has_value());
    ASSERT_FALSE(ended->has_value());
    // Names the shutdown as the cause, so an end by the 60 s time limit would not pass for it.
    EXPECT_EQ(ended->error().message, "The HTTP client was shut down");
  }
}

TEST(ClientConcurrency, ShutsDownInMainsOrderWithRequestsInFlight) {
  RawServer silent([](const RawRequest&) { return RawReply::silence(); });
  ASSERT_TRUE(silent.listening()) << silent.error();
  // Held by pointer so that the test can stop and destroy it at chosen moments instead of at the
  // end of the scope.
  auto runtime = std::make_unique<WorkerPool>(2);
  auto client = make_client(*runtime, quick_settings(60s));
  auto first = start(*runtime, *client, get(silent.origin() + "/a"));
  auto second = start(*runtime, *client, get(silent.origin() + "/b"));
  ASSERT_TRUE(silent.wait_for_requests(2, 30s));

  // Workers joined, then the client, then the io_context with the waiting tasks in it: nothing
  // may run on freed memory (the sanitizer builds check) and nothing may hang.
  runtime->stop();
  // No worker is left to run a handler, so the client's destructor must finish without waiting for
  // anything on its strand.
  client.reset();
  // Destroys the io_context along with the tasks still suspended in it. They may not touch the
  // client, which is already gone.
  runtime.reset();
  // Only readiness is checked, without reading the result: a task that was destroyed before it
  // could resume has no outcome to give, but whoever waits on its future must still be released.
  EXPECT_EQ(first.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(second.wait_for(0s), std::future_status::ready);
}

TEST(ClientConcurrency, ManyTasksAtOnceEachGetTheirOwnResponse) {
  WorkerPool runtime(4);
  FakeHttpServer server;
  ASSERT_TRUE(server.listening()) << server.error();
  constexpr int kPaths = 4;
  constexpr int kRounds = 5;
  for (int i = 0; i < kPaths; ++i) {
    // The index is captured by value because the handler runs long after this round of the loop
    // has ended.
    server.handle("/item/" + std::to_string(i), [i](const fakes::RecordedRequest& request) {
      return fakes::ScriptedResponse{.status = 200,
                                     .body = "item " + std::to_string(i) + " " + request.body};
    });
  }
  auto client = make_client(runtime, quick_settings(30s));
  std::vector<std::future<Outcome>> futures;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kPaths; ++i) {
      // All 20 requests, 4 paths in 5 rounds, are started before the first is waited for, so they
      // overlap on the client.
      futures.push_back(start(runtime, *client,
                              Request{"POST",
                                      server.origin() + "/item/" + std::to_string(i),
                                      {{"content-type", "text/plain"}},
                                      std::to_string(round)}));
    }
  }
  std::size_t next = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kPaths; ++i) {
      // The futures are read in the order in which they were started, so the position is round * 4
      // + i: round 2 and path 3 give the twelfth future, at index 11.
      const auto outcome = finish(futures[next++]);
      ASSERT_TRUE(outcome && outcome->has_value());
      // The path's number comes from the handler and the round from the request's body, for
      // example "item 3 2". A response handed to the wrong task would differ in one of them.
      EXPECT_EQ((*outcome)->body.value(),
                "item " + std::to_string(i) + " " + std::to_string(round));
    }
  }
}

// A connection that cannot be made for want of descriptors, while another operation of the
// process holds some, waits for that one to end instead of failing; with none in flight it fails
// as any connection failure does. Either way the server sees the request at most once.
class ClientShortageTest : public ClientTest {
 protected:
  ClientShortageTest() {
    // The client and the test share one count of holders, so a hold taken by the test looks to the
    // client like another operation of the process.
    settings_.descriptors = holders_;
    client_ = make_client(runtime_, settings_);
    // The multi handle and its own descriptors are made before the table is filled.
    auto warm = start(runtime_, *client_, get(warm_server_.origin() + "/"));
    auto warmed = finish(warm);
    // EXPECT and not ASSERT, since a constructor can't use a fatal assertion.
    EXPECT_TRUE(warmed && *warmed);
  }

  std::shared_ptr<sys::DescriptorHolders> holders_ = std::make_shared<sys::DescriptorHolders>();
  ClientSettings settings_ = quick_settings();
  FakeHttpServer warm_server_;
  // Declared last and so destroyed first: the client goes before the warm-up server, and both go
  // before the pool in the base class.
  std::shared_ptr<Client> client_;
};

TEST_F(ClientShortageTest, WaitsForAHolderToEndAndThenSendsOnce) {
  // Another server than the warm-up's, so that no kept connection can serve the request.
  FakeHttpServer server;
  server.respond("/", {.status = 200, .body = "sent"});
  // Stands for another operation in flight. This hold is what makes the client wait; without one
  // the request fails, as the next test shows.
  sys::DescriptorHolders::Hold other = holders_->hold();
  if (const char* why = fakes::FullDescriptorTable::unusable()) GTEST_SKIP() << why;
  // In an optional, so that the table can be emptied in the middle of the test.
  std::optional<fakes::FullDescriptorTable> table(std::in_place);
  auto future = start(runtime_, *client_, get(server.origin() + "/"));
  // Not a bound on the behaviour: a request that failed instead of waiting would be over by now.
  EXPECT_EQ(future.wait_for(500ms), std::future_status::timeout);
  // The table is emptied before the hold is released. The release is what starts the waiting
  // request again, and with the table still full it would find no descriptor a second time.
  table.reset();
  other.release();

  auto outcome = finish(future);
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(*outcome) << outcome->error().message;
  EXPECT_EQ((*outcome)->status, 200);
  EXPECT_EQ((*outcome)->body.value(), "sent");
  // The attempt that found the table full had sent nothing, so the server sees just the one that
  // followed.
  EXPECT_EQ(server.requests().size(), 1u);
  // Its kept connection would hold up the server's shutdown.
  client_.reset();
}

// Nobody holds a descriptor here, so there is no end to wait for, and waiting could last forever.
TEST_F(ClientShortageTest, WithNoneOfOursInFlightFailsAtOnce) {
  FakeHttpServer server;
  server.respond("/", {.status = 200, .body = "sent"});
  std::optional<Outcome> outcome;
  {
    if (const char* why = fakes::FullDescriptorTable::unusable()) GTEST_SKIP() << why;
    // The table stays full for the whole request and is emptied at the end of this block, before
    // the results are checked.
    fakes::FullDescriptorTable table;
    auto future = start(runtime_, *client_, get(server.origin() + "/"));
    outcome = finish(future);
  }
  // An empty outcome would mean that the request was still waiting, which is the mistake this test
  // looks for.
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(*outcome);
  EXPECT_TRUE(server.requests().empty());
  // libcurl's own words for a socket it could not make, as without the wait.
  if (!*outcome) {
    EXPECT_THAT(outcome->error().message, testing::StartsWith("Failed to connect to 127.0.0.1"));
  }
}

}  // namespace
}  // namespace tamrix::http
