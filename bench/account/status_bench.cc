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

#include "fakes/fake_http_server.h"

extern char** environ;

namespace {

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

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "status_bench: %s\n", why.c_str());
  std::exit(1);
}

// A child with piped standard input and output; standard error is kept.
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
};

Child spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) die("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);

  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string(*entry).rfind("TAMRIX_", 0) != 0) env.emplace_back(*entry);
  }
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  Child child;
  if (::posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    die("cannot start " + args[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  child.in = in[1];
  child.out = out[0];
  return child;
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) die("write failed");
    done += static_cast<std::size_t>(n);
  }
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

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

// One line from a running tamrix-core, through a buffer kept between calls.
std::string read_line(int fd, std::string& buffer) {
  for (;;) {
    const auto end = buffer.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      return line;
    }
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) die("tamrix-core ended early");
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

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
