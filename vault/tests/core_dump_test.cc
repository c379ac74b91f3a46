// tamrix-vault leaves no core file behind, even from a crash while it holds a secret.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "backends.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace tamrix::vault::test {
namespace {

const std::string kService = "Tamrix Code";
const std::string kAccount = "https://account.example|/data";

struct Dump {
  bool held_output = false;  // the program had written part of its output, and was waiting
  bool killed_by_quit = false;
  bool core_dumped = false;  // the wait status says a core was written
  int core_files = 0;        // files the program left in its working folder
};

// Runs `args` in `folder` with core files allowed (as far as the hard limit permits), waits
// until its first output bytes arrive while it is blocked writing the rest to a pipe nobody
// reads, then ends it with SIGQUIT, whose default action dumps core.
Dump quit_while_writing(const std::string& folder, const std::vector<std::string>& args,
                        const std::vector<std::string>& env) {
  Dump dump;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return dump;
  std::vector<std::string> command = {
      "/bin/sh", "-c", "cd \"$1\" && ulimit -c unlimited && shift && exec \"$@\"", "sh", folder};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = env;
  environment.push_back("PATH=/usr/bin:/bin");
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return dump;
  }
  pollfd ready = {out[0], POLLIN, 0};
  char first = 0;
  dump.held_output = poll(&ready, 1, 30000) == 1 && read(out[0], &first, 1) == 1;
  kill(pid, SIGQUIT);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  dump.killed_by_quit = WIFSIGNALED(status) && WTERMSIG(status) == SIGQUIT;
  dump.core_dumped = WIFSIGNALED(status) && WCOREDUMP(status);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().filename().string().rfind("core", 0) == 0) ++dump.core_files;
  }
  return dump;
}

TEST(VaultCoreDump, GetHoldingTheSecretDumpsNoCore) {
  SecretServiceBackend backend;
  ASSERT_EQ(backend.failure(), "");
  // Far more than a pipe holds, so that get stays blocked in its write with the secret in hand.
  const std::string secret(1 << 20, 's');
  TempDir folder;
  ASSERT_FALSE(folder.path().empty());
  std::string file = folder.path() + "/secret";
  {
    std::FILE* stream = std::fopen(file.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    std::fwrite(secret.data(), 1, secret.size(), stream);
    std::fclose(stream);
  }
  ASSERT_EQ(backend.vault({"set", kService, kAccount}, secret, InputKind::kFile).status, 0);

  // The same situation with a program that may dump core shows whether this system writes
  // core files at all; where it does not, the test has nothing to show.
  TempDir control_folder;
  Dump control = quit_while_writing(control_folder.path(), {"cat", file}, {});
  ASSERT_TRUE(control.held_output);
  ASSERT_TRUE(control.killed_by_quit);
  if (!control.core_dumped || control.core_files == 0) {
    GTEST_SKIP() << "this system writes no core files (core size limit or core_pattern)";
  }

  TempDir vault_folder;
  Dump vault = quit_while_writing(vault_folder.path(), {kVaultProgram, "get", kService, kAccount},
                                  backend.environment());
  EXPECT_TRUE(vault.held_output);
  EXPECT_TRUE(vault.killed_by_quit);
  EXPECT_FALSE(vault.core_dumped);
  EXPECT_EQ(vault.core_files, 0);
}

}  // namespace
}  // namespace tamrix::vault::test
