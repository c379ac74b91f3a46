// status_bench: account.status in a running tamrix-core, against the fake account server and the
// real tamrix-vault, beside what a shell would do for the same answer: `tamrix-vault get`, then
// one curl of the session URL with the token.
//
//   status_bench CORE VAULT [RUNS]
//
// Needs a Secret Service on the session bus: run it under scripts/with-secret-service (the
// bench/account/status-run script does). Stores a token under the key tamrix-core uses, times
// RUNS interleaved rounds of both (after a warm-up), prints the median and the 90th percentile
// of each and their ratio, and also the time of a whole tamrix-core run for one account.status.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench_child.h"
#include "fakes/fake_http_server.h"

extern char** environ;

namespace {

using tamrix::bench::Child;
using tamrix::bench::die;
using tamrix::bench::percentile;
using tamrix::bench::read_all;
using tamrix::bench::read_line;
using tamrix::bench::spawn;
using tamrix::bench::write_all;
using Clock = std::chrono::steady_clock;

const std::string kService = "Tamrix Code";
const std::string kHome = "/nonexistent/tamrix-bench-home";
// What the account server answers for a valid session, member for member.
const std::string kSession =
    R"({"session":{"id":"s1","token":"t","userId":"u1","expiresAt":"2027-01-01T00:00:00.000Z"},)"
    R"("user":{"id":"u1","email":"ada@example.com","name":"Ada","emailVerified":true,)"
    R"("createdAt":"2026-01-01T00:00:00.000Z","updatedAt":"2026-01-01T00:00:00.000Z"}})";
const std::string kExpected =
    R"({"id":1,"jsonrpc":"2.0","result":{"signedIn":true,"user":{"email":"ada@example.com",)"
    R"("id":"u1","image":null,"name":"Ada"}}})";

// Runs a program to its end with `input` on standard input; its output, or nothing when it did
// not end with status 0.
std::optional<std::string> run(const std::vector<std::string>& args, const std::string& input,
                               const std::vector<std::string>& env = {}) {
  Child child = spawn(args, env);
  write_all(child.in, input);
  ::close(child.in);
  std::string output = read_all(child.out);
  ::close(child.out);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) die("usage: status_bench CORE VAULT [RUNS]");
  const std::string core = argv[1];
  const std::string vault = argv[2];
  const int runs = argc > 3 ? std::atoi(argv[3]) : 200;
  ::signal(SIGPIPE, SIG_IGN);

  tamrix::fakes::FakeHttpServer server;
  if (!server.listening()) die("fake server: " + server.error());
  server.respond("/api/auth/get-session", tamrix::fakes::ScriptedResponse{200, kSession});
  const std::string origin = server.origin();
  const std::string url = origin + "/api/auth/get-session";
  const std::string account = origin + "|" + kHome;
  const std::string token = "bench-" + std::to_string(::getpid()) + "-0123456789abcdefghijklmnop";

  if (!run({vault, "set", kService, account}, token)) die("tamrix-vault set failed");
  const std::vector<std::string> get = {vault, "get", kService, account};
  const std::vector<std::string> curl = {
      "curl", "-sS", "--http1.1", "-H", "authorization: Bearer " + token, url};
  const std::vector<std::string> core_env = {"TAMRIX_ACCOUNT_URL=" + origin,
                                             "TAMRIX_CODE_HOME=" + kHome, "TAMRIX_VAULT=" + vault};
  const std::string request = R"({"id":1,"method":"account.status"})"
                              "\n";

  Child service = spawn({core}, core_env);
  std::string pending;
  auto status_once = [&] {
    write_all(service.in, request);
    const std::string reply = read_line(service.out, pending);
    if (reply != kExpected) die("unexpected reply: " + reply);
  };
  std::vector<double> vault_part;
  auto shell_once = [&] {
    const auto start = Clock::now();
    const auto stored = run(get, "");
    if (stored != token) die("tamrix-vault get did not return the token");
    vault_part.push_back(ms(Clock::now() - start));
    const auto answer = run(curl, "");
    if (answer != kSession) die("curl did not get the session");
  };
  auto one_shot_once = [&] {
    const auto out = run({core}, request, core_env);
    if (out != kExpected + "\n") die("one-shot tamrix-core: unexpected output");
  };

  for (int i = 0; i < 10; ++i) {
    status_once();
    shell_once();
    one_shot_once();
  }
  vault_part.clear();
  std::vector<double> ours;
  std::vector<double> shell;
  std::vector<double> one_shot;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    status_once();
    const auto t1 = Clock::now();
    shell_once();
    const auto t2 = Clock::now();
    one_shot_once();
    const auto t3 = Clock::now();
    ours.push_back(ms(t1 - t0));
    shell.push_back(ms(t2 - t1));
    one_shot.push_back(ms(t3 - t2));
  }
  ::close(service.in);
  read_all(service.out);
  ::close(service.out);
  int status = 0;
  ::waitpid(service.pid, &status, 0);
  static_cast<void>(run({vault, "delete", kService, account}, ""));

  const double ours_median = percentile(ours, 0.5);
  const double shell_median = percentile(shell, 0.5);
  std::printf("rounds:                                          %d\n", runs);
  std::printf("account.status in a running tamrix-core: median  %.3f ms, p90 %.3f ms\n",
              ours_median, percentile(ours, 0.9));
  std::printf("tamrix-vault get, then curl:             median  %.3f ms, p90 %.3f ms\n",
              shell_median, percentile(shell, 0.9));
  std::printf("  of which tamrix-vault get:             median  %.3f ms\n",
              percentile(vault_part, 0.5));
  std::printf("ratio (account.status / vault get + curl):       %.2f\n",
              ours_median / shell_median);
  std::printf("tamrix-core run for one account.status:  median  %.3f ms, p90 %.3f ms\n",
              percentile(one_shot, 0.5), percentile(one_shot, 0.9));
  return 0;
}
