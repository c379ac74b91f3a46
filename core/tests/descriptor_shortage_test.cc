// tamrix-core with few descriptors: a burst of account.status requests, each of which holds a
// connection and a vault helper's pipes, waits for descriptors instead of failing. The service
// runs with both limits on open descriptors at 256, so raising the soft one cannot help, against
// a server that answers after a second, which keeps about as many connections open at once as
// the limit allows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fakes/fake_http_server.h"
#include "fakes/fake_vault.h"
#include "fakes/server_answers.h"
#include "process.h"

namespace tamrix::testing {
namespace {

using fakes::FakeHttpServer;
using fakes::FakeVault;
using Clock = std::chrono::steady_clock;

const std::string kCore = TAMRIX_CORE_PATH;
const std::string kWithLimit = TAMRIX_WITH_DESCRIPTOR_LIMIT_PATH;
constexpr int kLimit = 256;
constexpr int kRequests = TAMRIX_SHORTAGE_REQUESTS;

// The address preset carries UndefinedBehaviorSanitizer, whose check of an object's dynamic type
// first probes the object's memory through a pipe of its own. With the descriptor table full the
// pipe cannot be made, the check takes the memory for unreadable, reports a fault that is not
// there, and stops the service. The debug and ThreadSanitizer builds run the burst.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kCannotRunHere =
    "UndefinedBehaviorSanitizer's type check needs a free descriptor and reports a false fault "
    "when the table is full";
#else
constexpr const char* kCannotRunHere = nullptr;
#endif

const std::string kSession = fakes::session_answer();
const std::string kSignedIn = fakes::signed_in_result();

// What a reply line says, for the tally of a failed run.
std::string kind_of(const std::string& line) {
  if (line.find(kSignedIn) != std::string::npos) return "signed in";
  if (line.find("\"offline\":true") != std::string::npos) return "offline";
  if (line.find("\"error\"") != std::string::npos) {
    const auto at = line.find("\"message\":\"");
    if (at != std::string::npos) {
      const auto start = at + 11;
      return "error " + line.substr(start, line.find('"', start) - start);
    }
  }
  return "other: " + line;
}

TEST(DescriptorShortage, BurstOfStatusRequestsWaitsForDescriptors) {
  if (kCannotRunHere != nullptr) GTEST_SKIP() << kCannotRunHere;
  FakeHttpServer server(static_cast<std::size_t>(kRequests + 64));
  ASSERT_TRUE(server.listening()) << server.error();
  server.respond("/api/auth/get-session",
                 {.status = 200, .body = kSession, .delay = std::chrono::milliseconds(1000)});
  FakeVault vault;
  vault.store("tok");

  ProcessOptions options;
  options.args = {std::to_string(kLimit), kCore};
  options.env = vault.env();
  options.env["TAMRIX_ACCOUNT_URL"] = server.origin();
  options.env["TAMRIX_CODE_HOME"] = "/nonexistent/tamrix-shortage-home";
  Process core = Process::start(kWithLimit, options);

  std::string burst;
  for (int id = 0; id < kRequests; ++id) {
    burst +=
        "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"account.status\"}\n";
  }
  const auto started = Clock::now();
  ASSERT_TRUE(core.write(burst));

  std::map<std::string, int> kinds;
  int replies = 0;
  for (; replies < kRequests; ++replies) {
    // A reply may wait for many rounds of a second each, more on a loaded sanitizer build.
    const std::optional<std::string> line = core.read_line(120s);
    if (!line) break;
    ++kinds[kind_of(*line)];
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  std::printf("%d account.status with %d descriptors: %lld ms\n", kRequests, kLimit,
              static_cast<long long>(elapsed.count()));

  EXPECT_EQ(replies, kRequests);
  EXPECT_EQ(kinds["signed in"], replies);
  for (const auto& [kind, count] : kinds) {
    if (kind != "signed in") ADD_FAILURE() << count << " replies: " << kind;
  }
  core.close_stdin();
  const ExitStatus status = core.wait(60s);
  EXPECT_TRUE(status.is(0)) << status.describe() << "\n" << core.stderr_text();
  EXPECT_EQ(core.stderr_text(), "");
}

}  // namespace
}  // namespace tamrix::testing
