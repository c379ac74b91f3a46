// End-to-end tests of account.status and account.logout: tamrix-core against a fake account
// server on 127.0.0.1 and the fake vault helper, compared by whole reply lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_process.h"
#include "fakes/fake_http_server.h"
#include "fakes/fake_vault.h"
#include "fakes/raw_server.h"
#include "fakes/refusing_port.h"
#include "process.h"
#include "reply_lines.h"

namespace tamrix::testing {
namespace {

using fakes::FakeHttpServer;
using fakes::FakeVault;
using fakes::RawReply;
using fakes::RawRequest;
using fakes::RawServer;
using fakes::RefusingPort;
using fakes::ScriptedResponse;
using fakes::VaultCall;
using Clock = std::chrono::steady_clock;

// TAMRIX_CORE_PATH has to be defined by the build as a string literal, or this file does not
// compile.
const std::string kCore = TAMRIX_CORE_PATH;
// Given to tamrix-core as TAMRIX_CODE_HOME and expected again in the vault key that verbs_of
// checks, so both must come from this one constant.
const std::string kHome = "/nonexistent/tamrix-session-home";
const std::string kSession = "/api/auth/get-session";
const std::string kSignOut = "/api/auth/sign-out";

// The expected results are compared as text, so the order of their keys counts. It is
// alphabetical: "expired" before "signedIn", and "email", "id", "image", "name" within a user.
const std::string kExpired = R"({"expired":true,"signedIn":false})";
const std::string kOffline = R"({"offline":true,"signedIn":true})";
const std::string kSignedOut = R"({"signedIn":false})";
// One message for every way a logout can fail to revoke: a refusing status, an unreachable or lost
// server, and a token that cannot be sent.
const std::string kNotRevoked = "Could not revoke access. Try again.";
const std::string kLocked =
    "Secure credential storage unavailable. Unlock Keychain or enable Secret Service.";

// Holds more than may come back: the session object, emailVerified and createdAt must not appear
// in kValidResult, and the user's fields stand in another order there.
const std::string kValidSession =
    R"({"session":{"id":"s1","token":"tok"},"user":{"id":"u1","email":"ada@example.com",)"
    R"("name":"Ada","image":"https://img.example/ada.png","emailVerified":true,)"
    R"("createdAt":"2026-01-01T00:00:00.000Z"}})";
const std::string kValidResult = R"({"signedIn":true,"user":{"email":"ada@example.com","id":"u1",)"
                                 R"("image":"https://img.example/ada.png","name":"Ada"}})";

// Runs tamrix-core for one request of `method` against the server at `origin` and the store of
// `vault`; the reply line, or what went wrong instead.
std::string ask(const std::string& method, const std::string& origin, const FakeVault& vault) {
  // The vault's variables go in first, so the two set below win if a name occurs twice.
  ProcessOptions options;
  options.env = vault.env();
  options.env["TAMRIX_ACCOUNT_URL"] = origin;
  options.env["TAMRIX_CODE_HOME"] = kHome;
  // `method` is pasted into the JSON without escaping, so it must be a plain name. The id is
  // always 1, which is why callers of ask() expect lines built with id 1.
  const RunResult run_result =
      run(kCore, R"({"id":1,"method":")" + method + "\"}\n", options, std::chrono::seconds(60));
  // EXPECT and not ASSERT: ASSERT returns without a value, which does not compile in a function
  // that returns a string. The reply is still compared after a bad exit.
  EXPECT_TRUE(run_result.status.is(0)) << run_result.status.describe();
  EXPECT_EQ(run_result.err, "");
  const std::vector<std::string> lines = lines_of(run_result.out);
  // A char before the temporary, not "(": g++ 12 at -O3 reports a string literal put before a
  // temporary string as an overlapping copy (a false -Wrestrict).
  if (lines.size() != 1) return '(' + std::to_string(lines.size()) + " lines) " + run_result.out;
  return lines[0];
}

// The verbs of the vault runs, in order, after checking that each named the token's key.
std::vector<std::string> verbs_of(const FakeVault& vault, const std::string& origin) {
  std::vector<std::string> verbs;
  for (const VaultCall& call : vault.calls()) {
    EXPECT_EQ(call.args.size(), 3u);
    // The EXPECT above only records the failure; without this skip the indexing below would read
    // past the end of a shorter argument list. The skipped call is also missing from the returned
    // verbs.
    if (call.args.size() != 3) continue;
    EXPECT_EQ(call.args[1], "Tamrix Code");
    // The key joins the server's origin and the data directory, so a token stored for one server
    // is not looked up for another.
    EXPECT_EQ(call.args[2], origin + "|" + kHome);
    EXPECT_EQ(call.input, "");
    verbs.push_back(call.args[0]);
  }
  return verbs;
}

ScriptedResponse answer(int status, std::string body, std::string content_type = "application/json",
                        std::vector<fakes::Field> headers = {}) {
  return ScriptedResponse{status, std::move(body), std::move(content_type), std::move(headers)};
}

// `result` is only the result value; the test wraps it with result_line. An empty token is not the
// same as no token: "" is stored and sent, while nullopt leaves the vault empty.
struct StatusCase {
  const char* name;
  std::optional<std::string> token;  // nothing: no token stored
  ScriptedResponse response;
  std::string result;
};

TEST(AccountStatus, AnswersFromTheSessionTheServerReports) {
  // Only a 200 whose user has emailVerified as the boolean true counts as signed in; the string
  // "true" does not, nor does a valid body under a 401. The "no token" row scripts a valid session
  // on purpose, so a signed-out reply shows that the server was not asked. A missing image comes
  // back as null, and a numeric id stays a number with all its digits.
  const StatusCase cases[] = {
      {"no token", std::nullopt, answer(200, kValidSession), kSignedOut},
      {"valid session", "tok", answer(200, kValidSession), kValidResult},
      {"401 with a valid body", "tok", answer(401, kValidSession), kExpired},
      {"200 null", "tok", answer(200, "null"), kExpired},
      {"emailVerified false", "tok",
       answer(200, R"({"user":{"id":"u1","email":"a@b.c","emailVerified":false}})"), kExpired},
      {"emailVerified the string true", "tok",
       answer(200, R"({"user":{"id":"u1","email":"a@b.c","emailVerified":"true"}})"), kExpired},
      {"500 not JSON", "tok", answer(500, "<h1>Internal Server Error</h1>", "text/html"), kExpired},
      {"302 not JSON", "tok",
       answer(302, "Found. Redirecting to /elsewhere", "text/plain",
              {{"Location", "/api/auth/elsewhere"}}),
       kExpired},
      {"valid without image", "tok",
       answer(200, R"({"user":{"emailVerified":true,"id":"u1","name":"Ada","email":"a@b.c"}})"),
       R"({"signedIn":true,"user":{"email":"a@b.c","id":"u1","image":null,"name":"Ada"}})"},
      {"numeric id", "tok",
       answer(200, R"({"user":{"emailVerified":true,"id":1234567890123,"name":null,)"
                   R"("email":"a@b.c","image":"i"}})"),
       R"({"signedIn":true,"user":{"email":"a@b.c","id":1234567890123,"image":"i","name":null}})"},
      {"empty token", "", answer(200, kValidSession), kValidResult},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server and vault for each case, so the request and call counts below start at zero.
    FakeHttpServer server;
    ASSERT_TRUE(server.listening()) << server.error();
    server.respond(kSession, c.response);
    FakeVault vault;
    if (c.token.has_value()) vault.store(*c.token);

    EXPECT_EQ(ask("account.status", server.origin(), vault), result_line(1, c.result));

    // One session request when a token is stored, none otherwise; a redirect is not followed.
    const auto requests = server.requests();
    // ASSERT, because requests[0] is read next. In the 302 case a followed redirect would make
    // this count 2.
    ASSERT_EQ(requests.size(), c.token.has_value() ? 1u : 0u);
    if (c.token.has_value()) {
      EXPECT_EQ(requests[0].method, "GET");
      EXPECT_EQ(requests[0].path, kSession);
    }
    // The status never touches the stored token.
    EXPECT_EQ(vault.stored(), c.token);
    // The lookup runs even when nothing is stored, since that is how the service learns there is
    // no token.
    EXPECT_EQ(verbs_of(vault, server.origin()), (std::vector<std::string>{"get"}));
  }
}

// Unlike StatusCase, `reply` holds the complete line, because a case may expect an error line
// instead of a result.
struct LogoutCase {
  const char* name;
  std::optional<std::string> token;
  ScriptedResponse response;
  // The reply line; the token is removed exactly when it answers signed out.
  std::string reply;
};

TEST(AccountLogout, RemovesTheTokenOnlyOnceTheServerLetsItGo) {
  const std::string revoked = result_line(1, kSignedOut);
  const std::string refused = account_error_line(1, kNotRevoked);
  // 200, 204 and 401 count as the token being gone on the server; 403, 500 and 302 do not. With no
  // token the reply is also signed out, but without a request.
  const LogoutCase cases[] = {
      {"200", "tok", answer(200, R"({"success":true})"), revoked},
      {"204", "tok", answer(204, ""), revoked},
      {"401", "tok", answer(401, R"({"message":"Unauthorized"})"), revoked},
      {"403", "tok", answer(403, R"({"message":"Forbidden"})"), refused},
      {"500", "tok", answer(500, "Internal Server Error", "text/plain"), refused},
      {"302", "tok", answer(302, "", "text/plain", {{"Location", "/api/auth/elsewhere"}}), refused},
      {"no token", std::nullopt, answer(200, R"({"success":true})"), revoked},
  };
  for (const LogoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    ASSERT_TRUE(server.listening()) << server.error();
    server.respond(kSignOut, c.response);
    FakeVault vault;
    if (c.token.has_value()) vault.store(*c.token);

    EXPECT_EQ(ask("account.logout", server.origin(), vault), c.reply);

    // Taken from the expected reply and not from the one received, so a wrong reply cannot loosen
    // the checks that follow. For "no token" it is true: no request, nothing stored, and the verbs
    // get and delete.
    const bool removed = c.reply == revoked;
    EXPECT_EQ(server.requests().size(), c.token.has_value() ? 1u : 0u);
    // After a refusal the token must still be there, or the user could not try the logout again.
    EXPECT_EQ(vault.stored(), removed ? std::nullopt : c.token);
    // The removal runs after the server's answer, and also when nothing was stored.
    const std::vector<std::string> verbs =
        removed ? std::vector<std::string>{"get", "delete"} : std::vector<std::string>{"get"};
    EXPECT_EQ(verbs_of(vault, server.origin()), verbs);
  }
}

TEST(AccountSession, UnreachableServerIsOfflineForStatusAndAnErrorForLogout) {
  RefusingPort port;
  ASSERT_NE(port.port(), 0);
  FakeVault vault;
  vault.store("tok");
  // The server cannot confirm the session, so the stored token alone decides: the user still
  // counts as signed in, marked offline.
  EXPECT_EQ(ask("account.status", port.origin(), vault), result_line(1, kOffline));
  EXPECT_EQ(ask("account.logout", port.origin(), vault), account_error_line(1, kNotRevoked));
  EXPECT_EQ(vault.stored(), "tok");
  // Both processes used the same vault, so its calls add up: one get from each, and no delete
  // after the failed logout.
  EXPECT_EQ(verbs_of(vault, port.origin()), (std::vector<std::string>{"get", "get"}));
}

TEST(AccountSession, VaultFailuresAreReportedWithTheirMessage) {
  // The blocks below share this server, and its request counts grow from one to the next, so their
  // order matters. Each block has its own vault.
  FakeHttpServer server;
  ASSERT_TRUE(server.listening()) << server.error();
  server.respond(kSession, answer(200, kValidSession));
  server.respond(kSignOut, answer(200, R"({"success":true})"));

  {
    SCOPED_TRACE("get fails: nothing is asked of the server");
    FakeVault vault;
    vault.store("tok");
    vault.script("get", {.exit_status = 1});
    EXPECT_EQ(ask("account.status", server.origin(), vault), account_error_line(1, kLocked));
    EXPECT_EQ(ask("account.logout", server.origin(), vault), account_error_line(1, kLocked));
    // Zero holds only because this block runs first; both scripted answers are ready, so a request
    // would have been answered and counted.
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_EQ(verbs_of(vault, server.origin()), (std::vector<std::string>{"get", "get"}));
    EXPECT_EQ(vault.stored(), "tok");
  }
  {
    SCOPED_TRACE("delete fails after the server revoked the token");
    FakeVault vault;
    vault.store("tok");
    // The exit status of delete decides the reply: 3 is reported as a storage failure, although
    // the sign-out request has already succeeded, while 4 in the next block counts as nothing to
    // delete.
    vault.script("delete", {.exit_status = 3});
    EXPECT_EQ(ask("account.logout", server.origin(), vault), account_error_line(1, kLocked));
    EXPECT_EQ(server.requests_to(kSignOut).size(), 1u);
    EXPECT_EQ(verbs_of(vault, server.origin()), (std::vector<std::string>{"get", "delete"}));
  }
  {
    SCOPED_TRACE("delete finds nothing stored: done all the same");
    FakeVault vault;
    vault.store("tok");
    vault.script("delete", {.exit_status = 4});
    EXPECT_EQ(ask("account.logout", server.origin(), vault), result_line(1, kSignedOut));
    // One sign-out from the block before and one from this block.
    EXPECT_EQ(server.requests_to(kSignOut).size(), 2u);
  }
  {
    SCOPED_TRACE("get killed by a signal");
    FakeVault vault;
    // The helper prints a token and then dies. Had that output been used, the server's scripted
    // session would have given kValidResult instead of the error.
    vault.script("get", {.output = "tok", .signal = 9});
    EXPECT_EQ(ask("account.status", server.origin(), vault), account_error_line(1, kLocked));
  }
}

// A server that answers every request at once and records the bytes that arrived.
RawServer recording_server() {
  // The handler captures nothing and uses only constants of the file, so it stays valid after this
  // function returns.
  return RawServer([](const RawRequest& request) {
    // The request line also holds the verb and the HTTP version, hence a search and not a
    // comparison. Any other path gets the sign-out answer, so tests must check the request lines
    // themselves.
    if (request.request_line.find(kSession) != std::string::npos) {
      return RawReply::respond(200, kValidSession, {{"Content-Type", "application/json"}});
    }
    return RawReply::respond(200, R"({"success":true})", {{"Content-Type", "application/json"}});
  });
}

std::string lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, which a plain char above 0x7f
  // can be; hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The header lines with lower-case names, sorted: header names are not case-sensitive and their
// order is the client's business.
std::vector<std::string> header_lines(const RawRequest& request) {
  std::vector<std::string> lines;
  for (const std::string& line : request.header_lines()) {
    const auto colon = line.find(':');
    lines.push_back(lower(line.substr(0, colon)) + line.substr(colon));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(AccountSession, SendsExactlyTheseRequests) {
  // The first token mixes punctuation and a space, which must arrive unescaped. The empty one must
  // still send the header, as "authorization: Bearer " with its trailing space.
  const std::string tokens[] = {"abc.DEF-123_~+/= x", ""};
  for (const std::string& token : tokens) {
    SCOPED_TRACE("token \"" + token + "\"");
    RawServer server = recording_server();
    ASSERT_TRUE(server.listening()) << server.error();
    const std::string origin = server.origin();
    const std::string host = "host: 127.0.0.1:" + std::to_string(server.port());
    FakeVault vault;
    vault.store(token);

    EXPECT_EQ(ask("account.status", origin, vault), result_line(1, kValidResult));
    EXPECT_EQ(ask("account.logout", origin, vault), result_line(1, kSignedOut));

    const std::vector<RawRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].request_line, "GET /api/auth/get-session HTTP/1.1");
    // The whole list is compared, so one extra header fails the test as surely as a missing one.
    // The GET carries no origin and no content headers.
    std::vector<std::string> expected = {
        "accept: */*",
        "authorization: Bearer " + token,
        host,
        "user-agent: Tamrix Desktop",
    };
    // header_lines returns sorted lines, so the expected ones need the same order wherever they
    // were written in the list.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(header_lines(requests[0]), expected);
    EXPECT_EQ(requests[0].body, "");

    EXPECT_EQ(requests[1].request_line, "POST /api/auth/sign-out HTTP/1.1");
    // The POST adds the server's own origin and describes its body: the two bytes "{}" give the
    // content length of 2.
    expected = {
        "accept: */*",
        "authorization: Bearer " + token,
        "content-length: 2",
        "content-type: application/json",
        host,
        "origin: " + origin,
        "user-agent: Tamrix Desktop",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(header_lines(requests[1]), expected);
    EXPECT_EQ(requests[1].body, "{}");
  }
}

TEST(AccountSession, TokenWithAControlCharacterIsNeverSent) {
  // A line feed or carriage return would end the authorization header early and let the rest of
  // the token pass as further header text. The length 8 keeps "nul\0byte" whole (3 + 1 + 4);
  // without it the string would stop at the NUL.
  const std::string tokens[] = {"line\nfeed",  "trailing line feed\n",      "carriage\rreturn",
                                "tab\tinside", std::string("nul\0byte", 8), "bell\x07",
                                "del\x7f"};
  for (const std::string& token : tokens) {
    // PrintToString escapes the control characters, so the trace stays readable.
    SCOPED_TRACE(::testing::PrintToString(token));
    RawServer server = recording_server();
    ASSERT_TRUE(server.listening()) << server.error();
    FakeVault vault;
    vault.store(token);

    // A token that cannot be sent gives the same replies as a server that cannot be reached.
    EXPECT_EQ(ask("account.status", server.origin(), vault), result_line(1, kOffline));
    EXPECT_EQ(ask("account.logout", server.origin(), vault), account_error_line(1, kNotRevoked));

    // Not even a connection was made, and the token is still stored.
    EXPECT_EQ(server.connections().size(), 0u);
    EXPECT_EQ(vault.stored(), token);
    EXPECT_EQ(verbs_of(vault, server.origin()), (std::vector<std::string>{"get", "get"}));
  }
}

// What a running tamrix-core with the stored token of `vault` is given: the fake vault and the
// data directory.
std::map<std::string, std::string> service_env(const FakeVault& vault) {
  // The account URL is not set here, unlike in ask(): Core takes the origin as an argument of its
  // own.
  std::map<std::string, std::string> env = vault.env();
  env["TAMRIX_CODE_HOME"] = kHome;
  return env;
}

// The answer that warms the kept connection: a session of a signed-in user.
RawReply warm_session() { return RawReply::respond(200, kValidSession); }

TEST(AccountServerLost, ARequestLostOnTheKeptConnectionIsSentOnceAndAnswered) {
  const std::string unreachable =
      account_error_line(1, "Could not reach Tamrix. Check your connection and try again.");
  // The expected reply of each method when its request is lost. A request sent again would be lost
  // again, so the replies alone do not rule out a retry; the request count does.
  const struct {
    const char* method;
    std::string reply;
  } calls[] = {
      {"account.status", result_line(1, kOffline)},
      {"account.logout", account_error_line(1, kNotRevoked)},
      {"account.loginStart", unreachable},
  };
  for (const RawReply::Then then : {RawReply::Then::kReset, RawReply::Then::kClose}) {
    for (const auto& c : calls) {
      SCOPED_TRACE(std::string(c.method) +
                   (then == RawReply::Then::kReset ? ", reset" : ", closed"));
      // The first request is answered; every later one is read whole and then lost.
      std::atomic<int> seen{0};
      // The handler holds `seen` and `then` by reference, so both are declared before the server
      // and outlive it.
      RawServer server([&](const RawRequest&) {
        if (seen++ == 0) return warm_session();
        // Nothing is sent back: the connection is reset or closed without a single byte of a
        // reply.
        return RawReply::send("", then);
      });
      ASSERT_TRUE(server.listening()) << server.error();
      FakeVault vault;
      vault.store("tok");
      {
        // The inner block destroys the service object before the server's requests are counted.
        Core service(server.origin(), service_env(vault));
        EXPECT_EQ(service.call(1, "account.status"), result_line(1, kValidResult));
        EXPECT_EQ(service.call(1, c.method), c.reply);
      }
      // One request per call, the second on the kept connection.
      const std::vector<RawRequest> requests = server.requests();
      EXPECT_EQ(requests.size(), 2u);
      // A guard instead of an ASSERT, so that a wrong count does not end the test before the
      // remaining combinations have run. Connections are numbered from 0, so 0 here means the
      // first one was used again.
      if (requests.size() >= 2) {
        EXPECT_EQ(requests[1].connection, 0u);
      }
      EXPECT_EQ(vault.stored(), "tok");
    }
  }
}

// A head that arrives at once, then a 40-byte body of one byte every half second (20 s).
RawReply head_then_dribble(int status) {
  const std::string head =
      "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: 40\r\n\r\n";
  // The head's size marks where the slow part begins, so the status line and headers are not
  // delayed.
  return RawReply::send(head + std::string(40, 'x')).trickled_after(head.size(), 500ms);
}

TEST(AccountServerSlowBody, AnswersDecidedByTheStatusComeWithoutWaitingForTheBody) {
  const struct {
    const char* name;
    const char* method;
    int status;
    std::string reply;
  } cases[] = {
      {"status 401", "account.status", 401, result_line(1, kExpired)},
      {"logout 401", "account.logout", 401, result_line(1, kSignedOut)},
      {"logout 200", "account.logout", 200, result_line(1, kSignedOut)},
      {"loginStart 500", "account.loginStart", 500,
       account_error_line(1, "Could not start sign in")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> seen{0};
    // Kept as a bare tick count so that the handler can store it atomically for the test to read.
    std::atomic<Clock::rep> head_sent{0};
    RawServer server([&](const RawRequest&) {
      // Only the first request gets the slow body; the follow-up gets an empty 401, which is why
      // it is expected to report an expired session.
      if (seen++ > 0) return RawReply::respond(401, "");
      // Timed just before the head goes out, so starting the service and connecting do not count
      // towards the bound.
      head_sent = Clock::now().time_since_epoch().count();
      return head_then_dribble(c.status);
    });
    ASSERT_TRUE(server.listening()) << server.error();
    FakeVault vault;
    vault.store("tok");
    Core service(server.origin(), service_env(vault));
    EXPECT_EQ(service.call(1, c.method), c.reply);
    const auto answered = Clock::now().time_since_epoch().count();
    // Waiting for the whole body would take about 20 s, so 3 s tells the two apart and leaves room
    // for a slow machine.
    EXPECT_LT(Clock::duration(answered - head_sent.load()), 3s);

    // That connection still owes the rest of a body, so the next request takes a new one.
    vault.store("tok");
    EXPECT_EQ(service.call(1, "account.status"), result_line(1, kExpired));
    const std::vector<RawRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].connection, 1u);
  }
}

TEST(AccountServerEndlessBody, EightAtOnceAnswerPromptlyInBoundedMemory) {
  constexpr int kCalls = 8;
  // A chunk's size is written in hexadecimal: 1000 is 4096, the number of bytes that follow.
  const std::string chunk = "1000\r\n" + std::string(4096, 'e') + "\r\n";
  std::atomic<int> seen{0};
  RawServer server([&](const RawRequest&) {
    if (seen++ == 0) return RawReply::respond(401, "");
    // No chunk of size zero is ever sent, so the body has no end and the client itself must stop
    // reading.
    return RawReply::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
        .then_endless(chunk);
  });
  ASSERT_TRUE(server.listening()) << server.error();
  FakeVault vault;
  vault.store("tok");
  Core service(server.origin(), service_env(vault));
  // Idle: started, with libcurl loaded by one short exchange (in the sanitizer builds that alone
  // takes more than the bound).
  ASSERT_EQ(service.call(1, "account.status"), result_line(1, kExpired));
  // VmHWM is the highest resident memory the process has reached so far. It does not fall when
  // memory is freed, so a later reading also catches a short peak.
  const long idle_kib = status_kib(service.pid(), "VmHWM");
  ASSERT_GT(idle_kib, 0);

  const auto began = Clock::now();
  // All requests are written before any reply is read, so that the exchanges can overlap; distinct
  // ids tell the replies apart.
  for (int id = 1; id <= kCalls; ++id) service.send(id, "account.status");
  std::vector<std::string> replies;
  for (int i = 0; i < kCalls; ++i) replies.push_back(service.next_reply());
  // Well before the 15 s limit: each exchange ends when its body passes the limit.
  EXPECT_LT(Clock::now() - began, 10s);
  for (int id = 1; id <= kCalls; ++id) {
    const std::string line = result_line(id, kExpired);
    // Replies may come in any order, so each expected line is counted: exactly 1 rules out both a
    // lost and a repeated answer.
    EXPECT_EQ(std::count(replies.begin(), replies.end(), line), 1) << line;
  }
  const long peak_kib = status_kib(service.pid(), "VmHWM");
  // The bound is 16 MiB for all eight calls together, or 2 MiB of growth for each.
  EXPECT_LT(peak_kib - idle_kib, 16 * 1024) << "idle " << idle_kib << " KiB, peak " << peak_kib;
}

}  // namespace
}  // namespace tamrix::testing
