// End-to-end tests of account.token against tamrix-fake-vault: the answer for each way the
// helper ends, which program is run and with what, what the helper inherits, and many helpers
// waited for at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/emulation.h"
#include "fakes/fake_vault.h"
#include "process.h"
#include "reply_lines.h"
#include "temp_dir.h"

namespace tamrix::testing {
namespace {

using fakes::FakeVault;
using fakes::VaultCall;
using fakes::VaultScript;

const std::string kCore = TAMRIX_CORE_PATH;
const std::string kToken = R"({"id":1,"method":"account.token"})"
                           "\n";
const std::string kUnavailable =
    R"({"error":{"code":-32000,"message":"Secure credential storage unavailable"},"id":1,"jsonrpc":"2.0"})";
const std::string kHelperFailed =
    R"({"error":{"code":-32000,"message":"Secure credential storage unavailable. Unlock Keychain or enable Secret Service."},"id":1,"jsonrpc":"2.0"})";

std::string token_result(const std::string& json) {
  return result_line(1, R"({"token":)" + json + "}");
}

// The environment of a tamrix-core whose set-up succeeds, with the fake's variables.
std::map<std::string, std::string> core_env(const FakeVault& vault,
                                            const std::string& home = "/data/tamrix") {
  std::map<std::string, std::string> env = vault.env();
  env["TAMRIX_ACCOUNT_URL"] = "http://127.0.0.1:9";
  env["TAMRIX_CODE_HOME"] = home;
  return env;
}

RunResult run_core(const std::map<std::string, std::string>& env, const std::string& input = kToken,
                   const std::string& program = kCore) {
  ProcessOptions options;
  options.env = env;
  return run(program, input, options);
}

// True when `pid` names no process at all: reaped, not left a zombie. The helpers are children
// of tamrix-core, which is still running or has just ended when this is asked.
bool is_gone(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

struct TokenCase {
  const char* name;
  std::optional<std::string> stored;
  std::string reply;
  // The script comes last: g++ 12 at -O3 reports the script's optional output as maybe
  // uninitialized when a member built after it could throw and the script be unwound (a false
  // -Wmaybe-uninitialized).
  VaultScript script;
};

TEST(VaultToken, AnswersByHowTheHelperEnded) {
  const std::string large(200000, 't');
  const TokenCase cases[] = {
      {"stored", "abc", token_result(R"("abc")"), {}},
      {"line break kept", "abc\n", token_result(R"("abc\n")"), {}},
      {"spaces and line breaks kept", " a\r\n\n", token_result(R"(" a\r\n\n")"), {}},
      {"nothing printed is the empty token", "", token_result(R"("")"), {}},
      {"nothing stored", std::nullopt, token_result("null"), {}},
      {"status 4 ignores the output",
       std::nullopt,
       token_result("null"),
       {.exit_status = 4, .output = "abc"}},
      {"more than a pipe holds", large, token_result("\"" + large + "\""), {}},
      {"not UTF-8", "a\xFF\xC3z", token_result("\"a\xEF\xBF\xBD\xEF\xBF\xBDz\""), {}},
      {"status 1", "abc", kHelperFailed, {.exit_status = 1, .output = "abc"}},
      {"status 2", "abc", kHelperFailed, {.exit_status = 2}},
      {"status 3", "abc", kHelperFailed, {.exit_status = 3}},
      {"status 5", "abc", kHelperFailed, {.exit_status = 5}},
      {"status 255", "abc", kHelperFailed, {.exit_status = 255}},
      {"killed after printing", "abc", kHelperFailed, {.output = "abc", .signal = SIGKILL}},
      {"terminated", "abc", kHelperFailed, {.signal = SIGTERM}},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVault vault;
    if (c.stored) vault.store(*c.stored);
    vault.script("get", c.script);
    const RunResult result = run_core(core_env(vault));
    EXPECT_EQ(result.out, c.reply + "\n");
    EXPECT_TRUE(result.status.is(0)) << result.status.describe();
    EXPECT_EQ(result.err, "");
    const std::vector<VaultCall> calls = vault.calls();
    ASSERT_EQ(calls.size(), 1u);
    // No secret goes with get: the helper saw the end of its input at once.
    EXPECT_EQ(calls[0].input, "");
    EXPECT_TRUE(is_gone(calls[0].pid));
  }
}

struct ArgumentCase {
  const char* name;
  std::string account_url;
  std::string home;
  std::string account;
};

TEST(VaultToken, NamesTheTokenByOriginAndDataDirectory) {
  const ArgumentCase cases[] = {
      {"plain", "http://127.0.0.1:9", "/data/tamrix", "http://127.0.0.1:9|/data/tamrix"},
      {"origin without path or default port", "http://localhost:80/api/", "/d",
       "http://localhost|/d"},
      {"trailing separator kept", "http://127.0.0.1:9", "/data/tamrix/",
       "http://127.0.0.1:9|/data/tamrix/"},
      {"path not normalised", "http://127.0.0.1:9", "/data//x/../tamrix",
       "http://127.0.0.1:9|/data//x/../tamrix"},
      {"home not UTF-8", "http://127.0.0.1:9", "/data/\xFF\xFE/caf\xC3\xA9",
       "http://127.0.0.1:9|/data/\xEF\xBF\xBD\xEF\xBF\xBD/caf\xC3\xA9"},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVault vault;
    std::map<std::string, std::string> env = core_env(vault, c.home);
    env["TAMRIX_ACCOUNT_URL"] = c.account_url;
    const RunResult result = run_core(env);
    EXPECT_EQ(result.out, token_result("null") + "\n");
    const std::vector<VaultCall> calls = vault.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"get", "Tamrix Code", c.account}));
  }
}

TEST(VaultToken, RunsTheProgramThatTamrixVaultNames) {
  FakeVault vault;
  vault.store("abc");
  TempDir dir;
  std::filesystem::create_symlink(FakeVault::program(), dir.file("my-vault"));
  std::ofstream(dir.file("not-executable")) << "#!/bin/sh\nexit 0\n";
  const std::string path = dir.path().string() + ":" + std::getenv("PATH");

  const struct {
    const char* name;
    std::optional<std::string> program;  // TAMRIX_VAULT
    std::string reply;
  } cases[] = {
      {"full path", FakeVault::program(), token_result(R"("abc")")},
      {"bare name found on PATH", "my-vault", token_result(R"("abc")")},
      {"empty", "", kUnavailable},
      {"bare name not on PATH", "tamrix-no-such-vault", kUnavailable},
      {"missing file", dir.file("no-such-vault"), kUnavailable},
      {"not executable", dir.file("not-executable"), kUnavailable},
      {"a directory", dir.path().string(), kUnavailable},
      {"not UTF-8", dir.file("\xFF"), kUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> env = core_env(vault);
    env["PATH"] = path;
    env.erase("TAMRIX_VAULT");
    if (c.program) env["TAMRIX_VAULT"] = *c.program;
    if (kEmulated && c.reply == kUnavailable) continue;
    EXPECT_EQ(run_core(env).out, c.reply + "\n");
  }
  if (kEmulated) GTEST_SKIP() << "the programs that cannot start not run: " << kNoStartFailure;
}

// Without TAMRIX_VAULT the helper is the tamrix-vault beside the running tamrix-core.
TEST(VaultToken, FallsBackToTheHelperBesideTheExecutable) {
  // A copy of the program is started by its own path, and has no helper beside it at first.
  if (kEmulated) GTEST_SKIP() << kNoStartFailure;
  FakeVault vault;
  vault.store("abc");
  TempDir dir;
  const std::string core = dir.file("tamrix-core");
  std::filesystem::copy_file(kCore, core);
  std::filesystem::permissions(core, std::filesystem::perms::owner_all);
  std::map<std::string, std::string> env = core_env(vault);
  env.erase("TAMRIX_VAULT");

  EXPECT_EQ(run_core(env, kToken, core).out, kUnavailable + "\n");
  EXPECT_TRUE(vault.calls().empty());

  std::filesystem::create_symlink(FakeVault::program(), dir.file("tamrix-vault"));
  EXPECT_EQ(run_core(env, kToken, core).out, token_result(R"("abc")") + "\n");
  EXPECT_EQ(vault.calls().size(), 1u);
}

// Sets up this test process so that a tamrix-core started meanwhile inherits a descriptor
// without close-on-exec, a blocked signal and an ignored one (SIGPIPE is ignored already). The
// stray descriptor is the writing end of a pipe whose reading end the test keeps, so that who
// holds it shows from outside: the reading end sees the pipe's end once the last holder is gone.
// Neither tamrix-core's descriptor table nor its memory can be read from outside by an ordinary
// user, since it makes itself not dumpable.
class Inheritance {
 public:
  Inheritance() {
    int ends[2];
    if (::pipe(ends) == 0) {
      ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
      watch_ = ends[0];
      stray_ = ends[1];
    }
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &mask_);
    ignored_ = ::signal(SIGUSR2, SIG_IGN);
  }
  Inheritance(const Inheritance&) = delete;
  Inheritance& operator=(const Inheritance&) = delete;
  ~Inheritance() {
    end();
    if (watch_ >= 0) ::close(watch_);
  }

  bool ready() const { return stray_ >= 0; }
  // Gives this process's signal settings back and closes its own copy of the stray end.
  void end() {
    if (ended_) return;
    ended_ = true;
    ::signal(SIGUSR2, ignored_);
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    if (stray_ >= 0) ::close(stray_);
  }
  // After end(): true while another process still holds the stray end.
  bool stray_held() const {
    pollfd ready{watch_, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 0;
  }

 private:
  int stray_ = -1;
  int watch_ = -1;
  bool ended_ = false;
  sigset_t mask_;
  sighandler_t ignored_;
};

TEST(VaultToken, HelperGetsOnlyItsStandardStreamsAndDefaultSignals) {
  if (kEmulated) GTEST_SKIP() << kEmulatorProcess;
  FakeVault vault;
  vault.probe(true);
  ProcessOptions options;
  options.env = core_env(vault);
  Inheritance inheritance;
  ASSERT_TRUE(inheritance.ready());
  std::optional<Process> core;
  core.emplace(Process::start(kCore, options));
  inheritance.end();
  ASSERT_TRUE(core->write(kToken));
  EXPECT_EQ(core->read_line(), token_result("null"));
  // What makes the test: tamrix-core itself holds the stray descriptor (the helper has ended by
  // the time of the reply), has SIGUSR1 blocked in its first thread, and ignores SIGUSR2 and
  // SIGPIPE.
  EXPECT_TRUE(inheritance.stray_held());
  std::ifstream status_file("/proc/" + std::to_string(core->pid()) + "/status");
  const std::string status((std::istreambuf_iterator<char>(status_file)),
                           std::istreambuf_iterator<char>());
  EXPECT_NE(status.find("SigBlk:\t0000000000000200"), std::string::npos) << status;
  const std::size_t ignored = status.find("SigIgn:\t");
  ASSERT_NE(ignored, std::string::npos);
  EXPECT_EQ(std::stoull(status.substr(ignored + 8, 16), nullptr, 16) & 0x1800, 0x1800u) << status;
  core->close_stdin();
  EXPECT_TRUE(core->wait().is(0));
  EXPECT_FALSE(inheritance.stray_held());

  const std::vector<VaultCall> calls = vault.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].open_fds, "0,1,2");
  EXPECT_EQ(calls[0].signals_blocked, "0000000000000000");
  // Signals 32 and 33 belong to the C library, which may not be asked to reset them; glibc's
  // posix_spawn leaves them ignored in the child, and a program that uses them installs its
  // handlers itself. Every other signal, SIGPIPE and SIGUSR2 included, is at its default.
  const std::uint64_t kLibraryOwn = 0x180000000;
  EXPECT_EQ(std::stoull(calls[0].signals_ignored, nullptr, 16) & ~kLibraryOwn, 0u)
      << calls[0].signals_ignored;
}

// Helpers that never end hold no thread: with 64 of them hung, core.hello is still answered, and
// each request answers once its own helper ends, however it ends.
TEST(VaultToken, ManyHungHelpersStallNoOtherRequest) {
  constexpr int kHung = 64;
  FakeVault vault;
  vault.store("abc");
  vault.script("get", {.hang = true});
  ProcessOptions options;
  options.env = core_env(vault);
  Process core = Process::start(kCore, options);
  std::string requests;
  for (int id = 1; id <= kHung; ++id) {
    requests += R"({"id":)" + std::to_string(id) + R"(,"method":"account.token"})" + "\n";
  }
  ASSERT_TRUE(core.write(requests));
  ASSERT_TRUE(vault.wait_for_calls(kHung, 60s)) << vault.calls().size() << " helpers started";

  ASSERT_TRUE(core.write(R"({"id":"hello","method":"core.hello"})"
                         "\n"));
  const std::optional<std::string> hello = core.read_line(20s);
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(hello->rfind(R"({"id":"hello","jsonrpc":"2.0","result":{)", 0), 0u) << *hello;

  // Half of them are killed, and the other half let go.
  const std::vector<VaultCall> calls = vault.calls();
  for (int i = 0; i < kHung / 2; ++i) ::kill(calls[static_cast<std::size_t>(i)].pid, SIGKILL);
  std::vector<std::string> replies;
  for (int i = 0; i < kHung / 2; ++i) {
    std::optional<std::string> line = core.read_line(20s);
    ASSERT_TRUE(line.has_value()) << i << " replies after the kills";
    replies.push_back(*line);
  }
  vault.release();
  for (int i = 0; i < kHung / 2; ++i) {
    std::optional<std::string> line = core.read_line(20s);
    ASSERT_TRUE(line.has_value()) << i << " replies after the release";
    replies.push_back(*line);
  }
  core.close_stdin();
  EXPECT_TRUE(core.wait().is(0));

  int failed = 0;
  int answered = 0;
  for (const std::string& reply : replies) {
    if (reply.find(
            R"("message":"Secure credential storage unavailable. Unlock Keychain or enable Secret Service.")") !=
        std::string::npos)
      ++failed;
    if (reply.find(R"("result":{"token":"abc"})") != std::string::npos) ++answered;
  }
  EXPECT_EQ(failed, kHung / 2);
  EXPECT_EQ(answered, kHung / 2);
  for (const VaultCall& call : calls) EXPECT_TRUE(is_gone(call.pid)) << call.pid;
}

}  // namespace
}  // namespace tamrix::testing
