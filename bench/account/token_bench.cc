// token_bench: account.token in a running tamrix-core through tamrix-fake-vault, beside
// spawn_reap starting and reaping the same helper the same way; then core.hello's round trip
// while 64 helpers and 64 HTTP requests hang.
//
//   token_bench CORE SPAWN_REAP [CALLS] [ROUNDS]
//
// CALLS (default 1000) account.token requests are kept 16 in flight; spawn_reap runs the helper
// CALLS times with 16 at once. ROUNDS (default 5) interleaved rounds of both; the median cost per
// call of each is printed with their ratio (goal: at most 1.3). Then 64 account.token requests
// are left waiting on helpers that hang and 64 account.loginStart requests on an account server
// that accepts and never answers, and 200 core.hello round trips are timed one after the other
// (goal: under 10 ms each).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_child.h"
#include "fakes/fake_vault.h"
#include "fakes/raw_server.h"

extern char** environ;

namespace {

using tamrix::bench::Child;
using tamrix::bench::die;
using tamrix::bench::percentile;
using tamrix::bench::read_line;
using tamrix::bench::spawn;
using tamrix::bench::write_all;
using Clock = std::chrono::steady_clock;
using tamrix::fakes::FakeVault;

constexpr int kInFlight = 16;
constexpr int kHung = 64;
constexpr int kHellos = 200;
const std::string kAccountUrl = "http://127.0.0.1:9";
const std::string kHome = "/nonexistent/tamrix-bench-home";
const std::string kToken = "bench-token-0123456789abcdef";

void finish(Child& child) {
  ::close(child.in);
  char chunk[4096];
  while (::read(child.out, chunk, sizeof chunk) > 0) {
  }
  ::close(child.out);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("a child did not end with status 0");
}

// The variables tamrix-core is started with, as "NAME=VALUE" entries.
std::vector<std::string> core_env(const FakeVault& vault,
                                  const std::string& account_url = kAccountUrl) {
  std::map<std::string, std::string> env = vault.env();
  env["TAMRIX_ACCOUNT_URL"] = account_url;
  env["TAMRIX_CODE_HOME"] = kHome;
  std::vector<std::string> entries;
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  return entries;
}

std::string token_request(int id) {
  return R"({"id":)" + std::to_string(id) + R"(,"method":"account.token"})" + "\n";
}

// Microseconds per call of `calls` account.token requests kept kInFlight in flight.
double core_round(const std::string& core, const FakeVault& vault, int calls) {
  Child child = spawn({core}, core_env(vault));
  std::string buffer;
  const std::string expected = R"("result":{"token":")" + kToken + R"("})";
  // Warm-up: the first requests also pay for the service's start.
  for (int i = 0; i < kInFlight; ++i) write_all(child.in, token_request(i));
  for (int i = 0; i < kInFlight; ++i) read_line(child.out, buffer);

  const auto start = Clock::now();
  int sent = 0;
  for (; sent < std::min(kInFlight, calls); ++sent) write_all(child.in, token_request(sent));
  for (int answered = 0; answered < calls; ++answered) {
    const std::string reply = read_line(child.out, buffer);
    if (reply.find(expected) == std::string::npos) die("unexpected reply " + reply);
    if (sent < calls) write_all(child.in, token_request(sent++));
  }
  const auto elapsed = Clock::now() - start;
  finish(child);
  return std::chrono::duration<double, std::micro>(elapsed).count() / calls;
}

double baseline_round(const std::string& spawn_reap, const FakeVault& vault, int calls) {
  Child child = spawn({spawn_reap, FakeVault::program(), std::to_string(calls),
                       std::to_string(kInFlight), "get", "Tamrix Code", kAccountUrl + "|" + kHome},
                      // The helpers it starts inherit this, as tamrix-core's inherit its own: the
                      // same variables, so the same environment size, on both sides.
                      core_env(vault));
  ::close(child.in);
  child.in = ::open("/dev/null", O_RDONLY);
  std::string buffer;
  const double per_call = std::atof(read_line(child.out, buffer).c_str());
  finish(child);
  return per_call;
}

void hello_with_hung_helpers(const std::string& core) {
  FakeVault vault;
  vault.store(kToken);
  vault.script("get", {.hang = true});
  // Each sign-in start stays in flight until the client's 15 s limit, longer than the timing.
  tamrix::fakes::RawServer server(
      [](const tamrix::fakes::RawRequest&) { return tamrix::fakes::RawReply::silence(); });
  if (!server.listening()) die("the silent server did not start: " + server.error());
  Child child = spawn({core}, core_env(vault, server.origin()));
  for (int i = 0; i < kHung; ++i) {
    write_all(child.in, token_request(i));
    write_all(child.in,
              R"({"id":"s)" + std::to_string(i) + R"(","method":"account.loginStart"})" + "\n");
  }
  if (!vault.wait_for_calls(kHung, std::chrono::seconds(60))) die("the helpers did not start");
  if (!server.wait_for_requests(kHung, std::chrono::seconds(60))) {
    die("the sign-in requests did not arrive");
  }

  std::string buffer;
  std::vector<double> ms;
  for (int i = 0; i < kHellos; ++i) {
    const auto start = Clock::now();
    write_all(child.in, R"({"id":"h","method":"core.hello"})"
                        "\n");
    const std::string reply = read_line(child.out, buffer);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (reply.find(R"("id":"h")") == std::string::npos) die("unexpected reply " + reply);
  }
  vault.release();
  // The sign-in starts end when the client's time limit runs out.
  for (int i = 0; i < 2 * kHung; ++i) read_line(child.out, buffer);
  finish(child);
  std::printf(
      "core.hello with %d helpers and %d HTTP requests hung: median %.3f ms, p99 %.3f ms, "
      "max %.3f ms (goal: under 10 ms)\n",
      kHung, kHung, percentile(ms, 0.5), percentile(ms, 0.99),
      *std::max_element(ms.begin(), ms.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) die("usage: token_bench CORE SPAWN_REAP [CALLS] [ROUNDS]");
  const std::string core = argv[1];
  const std::string spawn_reap = argv[2];
  const int calls = argc > 3 ? std::atoi(argv[3]) : 1000;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  ::signal(SIGPIPE, SIG_IGN);

  FakeVault vault;
  vault.store(kToken);
  std::vector<double> core_us;
  std::vector<double> baseline_us;
  for (int round = 0; round < rounds; ++round) {
    core_us.push_back(core_round(core, vault, calls));
    baseline_us.push_back(baseline_round(spawn_reap, vault, calls));
  }
  const double core_median = percentile(core_us, 0.5);
  const double baseline_median = percentile(baseline_us, 0.5);
  std::printf("account.token, %d calls, %d in flight: %.1f us per call (median of %d rounds)\n",
              calls, kInFlight, core_median, rounds);
  std::printf("spawn_reap, same helper, %d runs, %d at once: %.1f us per run\n", calls, kInFlight,
              baseline_median);
  std::printf("ratio: %.2f (goal: at most 1.3)\n", core_median / baseline_median);
  hello_with_hung_helpers(core);
  return 0;
}
