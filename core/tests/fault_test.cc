// tamrix-core under faults from each side it talks to: the account server, the vault helper,
// standard input and standard output. Each case checks that the process stays up, that every
// other request is answered, and that the stored token is still there.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_http_server.h"
#include "fakes/fake_vault.h"
#include "fakes/raw_server.h"
#include "fakes/server_answers.h"
#include "fakes/untrusted_tls_server.h"
#include "process.h"
#include "reply_lines.h"

namespace tamrix::testing {
namespace {

using fakes::FakeHttpServer;
using fakes::FakeVault;
using fakes::RawReply;
using fakes::RawRequest;
using fakes::RawServer;
using fakes::ScriptedResponse;
using fakes::VaultScript;
using Clock = std::chrono::steady_clock;

const std::string kCore = TAMRIX_CORE_PATH;
constexpr int kEchoes = 20;

const std::string kSessionBody = fakes::session_answer();
const std::string kSignedIn = fakes::signed_in_result();
const std::string kOffline = R"({"offline":true,"signedIn":true})";
const std::string kExpired = R"({"expired":true,"signedIn":false})";
const std::string kHelperFailed =
    R"({"code":-32000,"message":"Secure credential storage unavailable. Unlock Keychain or enable Secret Service."})";

std::string request(const std::string& id, const std::string& method,
                    const std::string& params = "") {
  std::string line = R"({"id":)" + id + R"(,"method":")" + method + "\"";
  if (!params.empty()) line += R"(,"params":)" + params;
  return line + "}\n";
}

// The echoes that go with every faulty request, and their replies. Their arrays start with a
// char, not "[": g++ 12 at -O3 reports a string literal put before a temporary string as an
// overlapping copy (a false -Wrestrict).
std::string echoes() {
  std::string lines;
  for (int i = 0; i < kEchoes; ++i)
    lines += request(std::to_string(i), "core.echo", '[' + std::to_string(i) + ']');
  return lines;
}

std::multiset<std::string> echo_replies() {
  std::multiset<std::string> replies;
  for (int i = 0; i < kEchoes; ++i) {
    replies.insert(result_line(std::to_string(i), '[' + std::to_string(i) + ']'));
  }
  return replies;
}

std::multiset<std::string> replies_of(const std::string& out) {
  const std::vector<std::string> lines = lines_of(out);
  return {lines.begin(), lines.end()};
}

std::map<std::string, std::string> core_env(const FakeVault& vault, const std::string& origin) {
  std::map<std::string, std::string> env = vault.env();
  env["TAMRIX_ACCOUNT_URL"] = origin;
  env["TAMRIX_CODE_HOME"] = "/nonexistent/tamrix-fault-home";
  return env;
}

// Sends a status request, a token request and the echoes at once to a tamrix-core that talks to
// `origin`, with "tok" stored; checks everything but the status reply, which it returns.
std::string status_among_others(const std::string& origin) {
  FakeVault vault;
  vault.store("tok");
  const std::string input =
      request(R"("status")", "account.status") + echoes() + request(R"("token")", "account.token");
  const RunResult run_result = run(kCore, input, {.env = core_env(vault, origin)}, 60s);
  EXPECT_TRUE(run_result.status.is(0)) << run_result.status.describe();
  EXPECT_EQ(run_result.err, "");
  std::multiset<std::string> replies = replies_of(run_result.out);
  std::multiset<std::string> expected = echo_replies();
  expected.insert(result_line(R"("token")", R"({"token":"tok"})"));
  std::string status_reply = "(no status reply)";
  for (auto it = replies.begin(); it != replies.end(); ++it) {
    if (it->find(R"("id":"status")") != std::string::npos) {
      status_reply = *it;
      replies.erase(it);
      break;
    }
  }
  EXPECT_EQ(replies, expected);
  EXPECT_EQ(vault.stored(), "tok");
  return status_reply;
}

std::string with_status(const std::string& head, const std::string& body) {
  return "HTTP/1.1 " + head + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

// A session padded with `padding` bytes in a member that is not read, before the user.
std::string padded_session(std::size_t padding) {
  std::string body = R"({"padding":")";
  body.append(padding, 'p');
  body += R"(",)" + kSessionBody.substr(1);
  return body;
}

TEST(AccountServerFaults, StatusAnswersAndNothingElseIsTouched) {
  // The redirect points at a server of its own, which must never be asked.
  FakeHttpServer elsewhere;
  ASSERT_TRUE(elsewhere.listening()) << elsewhere.error();
  elsewhere.respond("/api/auth/get-session", {.status = 200, .body = kSessionBody});
  const std::string half = kSessionBody.substr(0, kSessionBody.size() / 2);
  const struct {
    const char* name;
    RawReply reply;
    std::string status;
  } cases[] = {
      {"reset before any response", RawReply::send("", RawReply::Then::kReset), kOffline},
      {"reset after the headers",
       RawReply::send("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n", RawReply::Then::kReset),
       kExpired},
      {"reset during the body",
       RawReply::send("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + half,
                      RawReply::Then::kReset),
       kExpired},
      {"200 KiB body", RawReply::send(with_status("200 OK", padded_session(200u << 10))),
       kSignedIn},
      // Far past the client's body limit: the user after the padding is never reached.
      {"50 MB body", RawReply::send(with_status("200 OK", padded_session(50u << 20))), kExpired},
      {"chunk size not hexadecimal",
       RawReply::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" + kSessionBody +
                          "\r\n0\r\n\r\n",
                      RawReply::Then::kClose),
       kExpired},
      {"chunk longer than its size",
       RawReply::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n" + kSessionBody +
                          "\r\n0\r\n\r\n",
                      RawReply::Then::kClose),
       kExpired},
      {"redirect to another host",
       RawReply::send("HTTP/1.1 302 Found\r\nLocation: " + elsewhere.origin() +
                      "/api/auth/get-session\r\nContent-Length: 6\r\n\r\nFound."),
       kExpired},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server([&c](const RawRequest&) { return c.reply; });
    ASSERT_TRUE(server.listening()) << server.error();
    EXPECT_EQ(status_among_others(server.origin()), result_line(R"("status")", c.status));
    EXPECT_EQ(server.requests().size(), 1u);
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(AccountServerFaults, UntrustedCertificateIsOffline) {
  fakes::UntrustedTlsServer server;
  ASSERT_TRUE(server.listening()) << server.error();
  EXPECT_EQ(status_among_others(server.origin()), result_line(R"("status")", kOffline));
  EXPECT_EQ(server.requests(), 0);
}

// Headers that come one byte every half second never end before the 15-second limit, which
// ends the exchange as no response; the other requests are answered long before.
TEST(AccountServerFaults, HeadersTrickledPastTheLimitAreOffline) {
  RawServer server([](const RawRequest&) {
    return RawReply::send(std::string("HTTP/1.1 200 OK\r\nX-Slow: ") + std::string(120, 'x'),
                          RawReply::Then::kSilence)
        .trickled(500ms);
  });
  ASSERT_TRUE(server.listening()) << server.error();
  FakeVault vault;
  vault.store("tok");
  Process core = Process::start(kCore, {.env = core_env(vault, server.origin())});
  const auto began = Clock::now();
  ASSERT_TRUE(core.write(request("1", "account.status")));
  ASSERT_TRUE(server.wait_for_requests(1, 20s));
  ASSERT_TRUE(core.write(echoes() + request(R"("token")", "account.token")));
  std::multiset<std::string> expected = echo_replies();
  expected.insert(result_line(R"("token")", R"({"token":"tok"})"));
  std::multiset<std::string> early;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::optional<std::string> line = core.read_line(10s);
    ASSERT_TRUE(line.has_value()) << i << " replies before the status";
    early.insert(*line);
  }
  EXPECT_EQ(early, expected);
  EXPECT_LT(Clock::now() - began, 12s);
  EXPECT_EQ(core.read_line(30s), result_line("1", kOffline));
  EXPECT_GE(Clock::now() - began, 14s);
  core.close_stdin();
  EXPECT_TRUE(core.wait().is(0));
  EXPECT_EQ(vault.stored(), "tok");
}

TEST(HelperFaults, TokenRequestFailsAloneOrAnswersInFull) {
  const std::string ten_mb(10u << 20, 't');
  const struct {
    const char* name;
    std::optional<std::string> stored;
    std::string token_reply;
    // The script comes last: g++ 12 at -O3 reports the script's optional output as maybe
    // uninitialized when a member built after it could throw and the script be unwound (a false
    // -Wmaybe-uninitialized).
    VaultScript script;
  } cases[] = {
      {"killed after a megabyte of output",
       "abc",
       error_line(R"("token")", kHelperFailed),
       {.output = std::string(1u << 20, 'k'), .signal = SIGKILL}},
      {"10 MB of output", ten_mb, result_line(R"("token")", R"({"token":")" + ten_mb + "\"}"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVault vault;
    if (c.stored) vault.store(*c.stored);
    vault.script("get", c.script);
    const std::string input = request(R"("token")", "account.token") + echoes();
    const RunResult run_result =
        run(kCore, input, {.env = core_env(vault, "http://127.0.0.1:9")}, 60s);
    EXPECT_TRUE(run_result.status.is(0)) << run_result.status.describe();
    EXPECT_EQ(run_result.err, "");
    std::multiset<std::string> expected = echo_replies();
    expected.insert(c.token_reply);
    EXPECT_TRUE(replies_of(run_result.out) == expected);
    EXPECT_EQ(vault.stored(), c.stored);
  }
}

// A granted sign-in whose helper closes its input unread: the token never reached the store, so
// the sign-in fails with the write's error, whatever the helper's status, and the requests
// beside it are answered.
TEST(HelperFaults, HelperThatDoesNotReadTheTokenFailsTheSignIn) {
  FakeHttpServer server;
  ASSERT_TRUE(server.listening()) << server.error();
  server.handle("/api/auth/device/code", [&server](const fakes::RecordedRequest&) {
    return ScriptedResponse{.status = 200,
                            .body = fakes::device_code_answer({.origin = server.origin()})};
  });
  // A token long enough that writing it cannot finish before the helper has closed its input (a
  // pipe holds 64 KiB), in an answer within the client's body limit.
  const std::string token(200u << 10, 'k');
  server.respond("/api/auth/device/token", {.status = 200, .body = fakes::token_granted(token)});
  server.respond("/api/auth/get-session", {.status = 200, .body = kSessionBody});
  FakeVault vault;
  vault.store("old");
  vault.script("set", {.skip_stdin = true});
  Process core = Process::start(kCore, {.env = core_env(vault, server.origin())});
  ASSERT_TRUE(core.write(request("1", "account.loginStart")));
  const std::optional<std::string> started = core.read_line();
  ASSERT_TRUE(started.has_value());
  ASSERT_EQ(started->rfind(R"({"id":1,"jsonrpc":"2.0","result":{"expiresIn")", 0), 0u) << *started;
  ASSERT_TRUE(core.write(request("2", "account.loginWait") + echoes()));
  std::multiset<std::string> replies;
  for (int i = 0; i <= kEchoes; ++i) {
    const std::optional<std::string> line = core.read_line(30s);
    ASSERT_TRUE(line.has_value()) << i << " replies";
    replies.insert(*line);
  }
  std::multiset<std::string> expected = echo_replies();
  expected.insert(error_line("2", R"x({"code":-32000,"message":"Broken pipe (os error 32)"})x"));
  EXPECT_EQ(replies, expected);
  core.close_stdin();
  EXPECT_TRUE(core.wait().is(0));
  EXPECT_EQ(vault.stored(), "old");
}

// A line far longer than any buffer of the service. Under ThreadSanitizer a quarter of it: there
// 100 MiB took up to a minute and a half on two loaded cores, near the test's time limit.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kHugeLineBytes = 25u << 20;
#else
constexpr std::size_t kHugeLineBytes = 100u << 20;
#endif

TEST(InputFaults, HundredMegabyteLineIsAnswered) {
  const std::string text(kHugeLineBytes, 'x');
  const std::string input = request("1", "core.echo", "\"" + text + "\"") + echoes();
  const RunResult run_result = run(kCore, input, {}, 120s);
  EXPECT_TRUE(run_result.status.is(0)) << run_result.status.describe();
  std::multiset<std::string> expected = echo_replies();
  expected.insert(result_line("1", "\"" + text + "\""));
  EXPECT_TRUE(replies_of(run_result.out) == expected);
}

// The peak resident set of a tamrix-core that has answered `input`'s two echoes, in KiB.
long peak_after_two_echoes(const std::string& input) {
  Process core = Process::start(kCore);
  EXPECT_TRUE(core.write(input, 60s));
  EXPECT_EQ(core.read_line(30s), result_line("1", "1"));
  EXPECT_EQ(core.read_line(30s), result_line("2", "2"));
  const long peak = status_kib(core.pid(), "VmHWM");
  core.close_stdin();
  EXPECT_EQ(core.read_rest(), "");
  EXPECT_TRUE(core.wait().is(0));
  return peak;
}

// A million blank lines start nothing and keep nothing: no reply, and the peak memory stays
// within a few MiB of a run with a tenth of them (the sanitizers' runtimes take more memory
// for any input at all, the same for both), far below what a million pending tasks or a
// million kept lines would take.
TEST(InputFaults, MillionBlankLinesGetNoReplyAndTakeNoMemory) {
  auto blank_lines = [](int count) {
    std::string blanks;
    for (int i = 0; i < count; ++i) blanks += (i % 2 == 0) ? "\n" : "        \t \r\n";
    return request("1", "core.echo", "1") + blanks + request("2", "core.echo", "2");
  };
  const long tenth = peak_after_two_echoes(blank_lines(100000));
  const long million = peak_after_two_echoes(blank_lines(1000000));
  EXPECT_GT(tenth, 0);
  EXPECT_LT(million, tenth + 4 * 1024) << million << " KiB against " << tenth << " KiB";
}

TEST(InputFaults, MillionOpeningBracketsAreOneUndecodableLine) {
  const std::string input = std::string(1000000, '[') + "\n" + echoes();
  const RunResult run_result = run(kCore, input, {}, 60s);
  EXPECT_TRUE(run_result.status.is(0)) << run_result.status.describe();
  EXPECT_EQ(run_result.err, "");
  std::multiset<std::string> replies = replies_of(run_result.out);
  std::size_t parse_errors = 0;
  for (auto it = replies.begin(); it != replies.end();) {
    if (it->find(R"({"error":{"code":-32700,)") == 0) {
      EXPECT_NE(it->find(R"(,"id":null,"jsonrpc":"2.0"})"), std::string::npos) << *it;
      ++parse_errors;
      it = replies.erase(it);
    } else {
      ++it;
    }
  }
  EXPECT_EQ(parse_errors, 1u);
  EXPECT_TRUE(replies == echo_replies());
}

// Reading stops at the first line that is not UTF-8: everything before it is answered, nothing
// after it is read, and the process ends as at end of input.
TEST(InputFaults, InvalidUtf8InTheMiddleOfABurstEndsTheInputThere) {
  constexpr int kEach = 2000;
  std::string input;
  std::multiset<std::string> expected;
  for (int i = 0; i < kEach; ++i) {
    input += request(std::to_string(i), "core.echo", std::to_string(i));
    expected.insert(result_line(std::to_string(i), std::to_string(i)));
  }
  input += request("-1", "core.echo", "\"\xC3(\"");
  for (int i = kEach; i < 2 * kEach; ++i) input += request(std::to_string(i), "core.echo", "0");
  const RunResult run_result = run(kCore, input, {}, 60s);
  EXPECT_TRUE(run_result.status.is(0)) << run_result.status.describe();
  EXPECT_EQ(run_result.err, "");
  EXPECT_TRUE(replies_of(run_result.out) == expected);
}

// A reader that stops for seconds: the service goes on reading and answering into memory, and
// every reply is there once the reader comes back.
TEST(OutputFaults, StalledReaderLosesNoReply) {
  constexpr int kCount = 20000;
  const std::string payload = "\"" + std::string(1000, 'r') + "\"";
  Process core = Process::start(kCore);
  std::string input;
  std::multiset<std::string> expected;
  for (int i = 0; i < kCount; ++i) {
    input += request(std::to_string(i), "core.echo", payload);
    expected.insert(result_line(std::to_string(i), payload));
  }
  // 20 MB of replies against a pipe of 64 KiB: the writes only get through because the service
  // keeps reading while its output is blocked.
  ASSERT_TRUE(core.write(input, 60s));
  std::this_thread::sleep_for(3s);
  ASSERT_TRUE(core.write(request(R"("last")", "core.echo", "0")));
  expected.insert(result_line(R"("last")", "0"));
  core.close_stdin();
  const std::string out = core.read_rest(60s);
  EXPECT_TRUE(core.wait().is(0));
  EXPECT_TRUE(replies_of(out) == expected) << lines_of(out).size() << " replies";
}

}  // namespace
}  // namespace tamrix::testing
