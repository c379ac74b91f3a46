// tamrix-core under load: one stream of mixed requests (echoes, sleeps, unknown methods,
// undecodable lines, session status against the fake server and the fake vault, and storms of
// sign-in start, wait and cancel), every request with an id answered exactly once and rightly,
// every undecodable line with exactly one -32700 reply. Prints the wall time and the service's
// peak resident set, which bench/core/load-run reports for a release build.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_http_server.h"
#include "fakes/fake_vault.h"
#include "fakes/server_answers.h"
#include "process.h"
#include "reply_lines.h"

namespace tamrix::testing {
namespace {

using fakes::FakeHttpServer;
using fakes::FakeVault;
using fakes::ScriptedResponse;
using Clock = std::chrono::steady_clock;

const std::string kCore = TAMRIX_CORE_PATH;
// The sanitizer builds run a part of the stream (TAMRIX_LOAD_DIVISOR), in the same proportions.
constexpr int kRequests = 200000 / TAMRIX_LOAD_DIVISOR;
constexpr int kStatusRequests = 2000 / TAMRIX_LOAD_DIVISOR;
constexpr int kSignInStorms = 300 / TAMRIX_LOAD_DIVISOR;

const std::string kSession = fakes::session_answer();
const std::string kSignedIn = fakes::signed_in_result();

const char* const kUndecodable[] = {
    "{", "[", "tamrix", R"({"method":"core.echo",})", R"({"method":5})", "[1,\"core.echo\"", "\"\"",
};

// The stream and what each of its requests may be answered with.
struct Load {
  // The stream in pieces of about kPieceLines lines, and how many lines of each are answered
  // on the spot (echoes, unknown methods, undecodable lines).
  std::vector<std::string> pieces;
  std::vector<std::size_t> prompt;
  std::map<int, std::set<std::string>> answers;
  // The ids answered on the spot.
  std::set<int> prompt_ids;
  std::size_t undecodable = 0;
  int status = 0;
  int storms = 0;
};

// The service answers a stream in the order it reads it, on one queue of work with the HTTP
// exchanges of the requests in it: a whole stream written at once would leave the exchanges of
// its first sessions and sign-ins waiting behind all the rest, on a slow machine past the fake's
// wait for a request (5 s) or the client's 15-second limit. So the stream goes in pieces, each
// once the service has answered what it could answer at once of the pieces before; the slow
// requests of many pieces are in flight together all the same.
constexpr std::size_t kPieceLines = 1000;

// Spreads the status requests and the sign-in storms evenly through the stream by id, and fills the
// rest with a repeating pattern of echoes, sleeps of 0 to 50 ms, unknown methods and
// undecodable lines.
Load make_load(const std::string& origin) {
  Load load;
  const std::string started =
      R"({"expiresIn":900.0,"url":")" + origin +
      R"(/device?user_code=ABCD-EFGH&client=desktop","userCode":"ABCD-EFGH"})";
  const int status_every = kRequests / kStatusRequests;
  const int storm_every = kRequests / kSignInStorms;
  int id = 0;
  int next_status = status_every / 2;
  int next_storm = 0;
  std::size_t lines = 0;
  // Appends a line to the stream, starting a new piece where one is full.
  auto put = [&](std::string_view line, bool prompt) {
    if (lines++ % kPieceLines == 0) {
      load.pieces.emplace_back();
      load.prompt.push_back(0);
    }
    load.pieces.back() += line;
    load.pieces.back() += '\n';
    if (prompt) ++load.prompt.back();
  };
  auto add = [&](const std::string& line, std::set<std::string> answers, bool prompt = false) {
    put(line, prompt);
    if (prompt) load.prompt_ids.insert(id);
    load.answers.emplace(id, std::move(answers));
    ++id;
  };
  for (int slot = 0; id < kRequests; ++slot) {
    const std::string n = std::to_string(id);
    if (id >= next_status && load.status < kStatusRequests) {
      next_status += status_every;
      add(R"({"id":)" + n + R"(,"method":"account.status"})", {result_line(id, kSignedIn)});
      ++load.status;
    } else if (id >= next_storm && load.storms < kSignInStorms && id + 3 <= kRequests) {
      next_storm += storm_every;
      ++load.storms;
      add(R"({"id":)" + n + R"(,"method":"account.loginStart"})", {result_line(id, started)});
      add(R"({"id":)" + std::to_string(id) + R"(,"method":"account.loginWait"})",
          {error_line(id, -32000, "Sign in denied or expired"),
           error_line(id, -32000, "Sign in cancelled"),
           error_line(id, -32000, "No sign in in progress")});
      add(R"({"id":)" + std::to_string(id) + R"(,"method":"account.loginCancel"})",
          {result_line(id, R"({"cancelled":true})")});
    } else if (slot % 10 == 1) {
      const std::string ms = std::to_string(slot % 51);
      add(R"({"id":)" + n + R"(,"method":"core.sleep","params":{"ms":)" + ms + "}}",
          {result_line(id, R"({"slept":)" + ms + "}")});
    } else if (slot % 10 == 2) {
      const std::string method = "core.nope" + std::to_string(slot % 7);
      add(R"({"id":)" + n + R"(,"method":")" + method + "\"}",
          {error_line(id, -32601, "Unknown method " + method)}, true);
    } else if (slot % 10 == 3) {
      put(kUndecodable[static_cast<std::size_t>(slot / 10) % std::size(kUndecodable)], true);
      ++load.undecodable;
    } else {
      add(R"({"id":)" + n + R"(,"method":"core.echo","params":{"s":"load","i":)" + n + "}}",
          {result_line(id, R"({"i":)" + n + R"(,"s":"load"})")}, true);
    }
  }
  return load;
}

TEST(Load, EveryRequestIsAnsweredOnceAndRightly) {
  // Many status requests and sign-ins are in flight at once, each on a connection of its own.
  // The fake holds a thread for each open connection for its keep-alive time, so it gets one
  // for each of them; with fewer, the rest would wait for a thread and run past the 15-second
  // limit.
  FakeHttpServer server(static_cast<std::size_t>(kStatusRequests + kSignInStorms + 64));
  ASSERT_TRUE(server.listening()) << server.error();
  server.respond("/api/auth/get-session", {.status = 200, .body = kSession});
  server.handle("/api/auth/device/code", [&server](const fakes::RecordedRequest&) {
    return ScriptedResponse{.status = 200,
                            .body = fakes::device_code_answer({.origin = server.origin()})};
  });
  server.respond("/api/auth/device/token", {.status = 400, .body = fakes::token_denied()});
  FakeVault vault;
  vault.store("tok");
  const Load load = make_load(server.origin());

  ProcessOptions options;
  options.env = vault.env();
  options.env["TAMRIX_ACCOUNT_URL"] = server.origin();
  options.env["TAMRIX_CODE_HOME"] = "/nonexistent/tamrix-load-home";
  const auto began = Clock::now();
  Process core = Process::start(kCore, options);

  std::map<int, int> seen;
  std::size_t undecodable = 0;
  std::size_t wrong = 0;
  std::size_t read = 0;
  std::size_t prompt_read = 0;
  const std::size_t expected_lines = load.answers.size() + load.undecodable;
  // Reads and checks the next reply; false when none came.
  auto take_reply = [&]() {
    const std::optional<std::string> line = core.read_line(30s);
    if (!line.has_value()) return false;
    ++read;
    const std::optional<int> id = id_of(*line);
    if (!id) {
      EXPECT_TRUE(line->starts_with(R"({"error":{"code":-32700,"message":")") &&
                  line->ends_with(R"("},"id":null,"jsonrpc":"2.0"})"))
          << *line;
      ++undecodable;
      ++prompt_read;
      return true;
    }
    const auto answers = load.answers.find(*id);
    if (answers == load.answers.end() || !answers->second.contains(*line)) {
      if (++wrong <= 10) ADD_FAILURE() << "unexpected reply: " << line->substr(0, 300);
    }
    if (load.prompt_ids.contains(*id)) ++prompt_read;
    ++seen[*id];
    return true;
  };
  std::size_t prompt_sent = 0;
  for (std::size_t piece = 0; piece < load.pieces.size(); ++piece) {
    while (prompt_read < prompt_sent) {
      ASSERT_TRUE(take_reply()) << read << " of " << expected_lines << " replies";
    }
    ASSERT_TRUE(core.write(load.pieces[piece], 60s));
    prompt_sent += load.prompt[piece];
  }
  while (read < expected_lines) {
    ASSERT_TRUE(take_reply()) << read << " of " << expected_lines << " replies";
  }
  const auto wall = Clock::now() - began;
  const long peak = status_kib(core.pid(), "VmHWM");
  core.close_stdin();
  EXPECT_EQ(core.read_rest(30s), "");
  EXPECT_TRUE(core.wait().is(0));

  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(undecodable, load.undecodable);
  EXPECT_EQ(seen.size(), load.answers.size());
  for (const auto& [id, count] : seen) EXPECT_EQ(count, 1) << "id " << id;
  EXPECT_EQ(load.status, kStatusRequests);
  EXPECT_EQ(load.storms, kSignInStorms);
  EXPECT_EQ(server.requests_to("/api/auth/get-session").size(),
            static_cast<std::size_t>(kStatusRequests));
  EXPECT_EQ(vault.stored(), "tok");
  std::printf(
      "load: %d requests (%d status, %d sign-in storms, %zu undecodable), wall %.2f s, peak RSS "
      "%.1f MiB\n",
      kRequests, load.status, load.storms, load.undecodable,
      std::chrono::duration<double>(wall).count(), static_cast<double>(peak) / 1024.0);
}

}  // namespace
}  // namespace tamrix::testing
