// tamrix-core started in a hostile setting: closed standard streams, too few descriptors, too
// little memory for a line, core dumps on. Each child starts through /bin/sh, which sets it up.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/emulation.h"
#include "process.h"
#include "temp_dir.h"

namespace tamrix::testing {
namespace {

const std::string kCore = TAMRIX_CORE_PATH;

// Runs `script` with /bin/sh, tamrix-core as $0 and `args` as $1..., and `input` on standard
// input.
RunResult shell(const std::string& script, std::string_view input,
                std::vector<std::string> args = {}) {
  std::vector<std::string> sh_args = {"-c", script, kCore};
  sh_args.insert(sh_args.end(), args.begin(), args.end());
  return run("/bin/sh", input, {.args = sh_args});
}

// A closed standard stream is not left for the runtime's own descriptors to take: the service
// reads a closed input as end of input, writes into a closed output as into nothing, and ends.
TEST(StartUp, ClosedStandardStreamsAreTheNullDevice) {
  const std::string request = "[1,\"core.echo\",\"a\"]\n";
  const std::string reply = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":\"a\"}\n";
  struct Case {
    const char* name;
    const char* script;
    std::string out;
  };
  const Case cases[] = {
      {"standard input", "exec \"$0\" <&-", ""},
      {"standard output", "exec \"$0\" >&-", ""},
      {"standard error", "exec \"$0\" 2>&-", reply},
      {"all three", "exec \"$0\" <&- >&- 2>&-", ""},
  };
  for (const Case& c : cases) {
    const RunResult result = shell(c.script, request);
    EXPECT_EQ(result.out, c.out) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_TRUE(result.status.is(0)) << c.name << ": " << result.status.describe();
  }
}

std::string content_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// With standard output closed the lock file would be opened as descriptor 1, and the answer
// written into it.
TEST(StartUp, LockProbeWithClosedOutputLeavesTheLockFileAlone) {
  TempDir dir;
  const std::string path = dir.file("instance.lock");
  std::ofstream(path, std::ios::binary) << "pid 1234\n";
  const RunResult result = shell("exec \"$0\" lock-probe \"$1\" >&-", "", {path});
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(result.status.is(0)) << result.status.describe();
  EXPECT_EQ(content_of(path), "pid 1234\n");
}

// Four descriptors leave one free after the standard streams; the runtime needs more. Whatever
// a test runner left open above them is closed first, or not even the loader would start.
// Sanitizer runtimes need descriptors of their own (UBSan checks memory through a pipe, and
// takes a failed pipe for a bad object), so those builds cannot run this.
TEST(StartUp, TooFewDescriptorsFailBuildingTheRuntime) {
  if (kEmulated) GTEST_SKIP() << kEmulatorProcess;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer runtime out of descriptors reports faults of its own";
#endif
  const RunResult result =
      shell("exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- && ulimit -n 4 && exec \"$0\"",
            "[1,\"core.echo\",\"a\"]\n");
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("Failed building the Runtime"), std::string::npos) << result.err;
  EXPECT_TRUE(result.status.is(101)) << result.status.describe();
}

// A line that the memory left cannot hold ends the reading as a read error does: what was sent
// before it is answered, and the service ends normally. Sanitizer runtimes reserve far more
// address space than the limit allows, so those builds cannot run this.
TEST(StartUp, LineTooLongForTheMemoryLeftEndsTheInput) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit and a sanitizer runtime do not go together";
#endif
  TempDir dir;
  const std::string path = dir.file("requests");
  {
    std::ofstream file(path, std::ios::binary);
    file << "[1,\"core.echo\",\"before\"]\n";
    file << std::string(200'000'000, 'x') << "\n";
    file << "[2,\"core.echo\",\"after\"]\n";
  }
  const RunResult result =
      run("/bin/sh", "",
          {.args = {"-c", "ulimit -v 1048576 && exec \"$0\"", kCore}, .stdin_file = path});
  EXPECT_TRUE(result.status.is(0)) << result.status.describe();
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = lines_of(result.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":\"before\"}");
}

int core_files_in(const std::filesystem::path& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("core", 0) == 0) ++count;
  }
  return count;
}

// Starts `program` in `folder` with core files allowed as far as the hard limit permits; the
// first line of its output is its process id.
Process start_dumpable_setting(const std::string& program, const std::filesystem::path& folder) {
  return Process::start(
      "/bin/sh", {.args = {"-c", "echo $$ && cd \"$1\" && ulimit -c unlimited && exec \"$0\"",
                           program, folder.string()}});
}

// Ends the process by SIGQUIT, whose default action writes a core file, once it has answered
// `request` with `reply`.
void quit_after_reply(Process& process, const std::string& request, const std::string& reply) {
  const std::optional<std::string> pid = process.read_line();
  ASSERT_TRUE(pid.has_value());
  ASSERT_TRUE(process.write(request));
  EXPECT_EQ(process.read_line(), reply);
  kill(static_cast<pid_t>(std::atol(pid->c_str())), SIGQUIT);
  const ExitStatus status = process.wait();
  EXPECT_EQ(status.signal, SIGQUIT) << status.describe();
}

// Tokens pass through the service's memory: even a signal that dumps core writes no core file.
TEST(StartUp, ServiceWritesNoCoreFile) {
  // The emulator takes the signal, and writes a core file of the program itself if it will.
  if (kEmulated) GTEST_SKIP() << kEmulatorProcess;
  // cat in the same setting shows whether this system writes core files at all.
  TempDir control_dir;
  Process control = start_dumpable_setting("/bin/cat", control_dir.path());
  quit_after_reply(control, "ping\n", "ping");
  if (core_files_in(control_dir.path()) == 0) {
    GTEST_SKIP() << "this system writes no core files (core size limit or core_pattern)";
  }

  TempDir dir;
  Process core = start_dumpable_setting(kCore, dir.path());
  quit_after_reply(core, "[1,\"core.echo\",\"up\"]\n",
                   "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":\"up\"}");
  EXPECT_EQ(core_files_in(dir.path()), 0);
}

}  // namespace
}  // namespace tamrix::testing
