// Helpers that the account benchmarks share.
#include "bench_child.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Runs a child program on two pipes and exchanges text with it, for callers that time it. spawn
// hands over the descriptors and the pid, which the caller must close and wait for. Failed pipes,
// starts and writes end the process through die, so callers check no error codes.
extern char** environ;

namespace tamrix::bench {

void die(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
  std::exit(1);
}

Child spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  int in[2];
  int out[2];
  // Close-on-exec keeps these ends out of other children, so closing child.in really ends this
  // child's input. The dup2 copies on 0 and 1 survive the exec.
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
  // Pointers are taken only once env is complete, since growing it could move the strings.
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  Child child;
  if (::posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    die("cannot start " + args[0]);
  }
  // The parent must drop its copy of out[1], or reading child.out would never reach an end.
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

// One read may bring several lines: from "a\nb\nc" this returns "a" and leaves "b\nc" for later
// calls, so each descriptor needs its own buffer.
std::string read_line(int fd, std::string& buffer) {
  for (;;) {
    const auto end = buffer.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      return line;
    }
    char chunk[65536];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) die("tamrix-core ended early");
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string read_all(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  return text;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  // Adding 0.5 rounds to the nearest index: 200 values at 0.9 give 179.6, so index 179.
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

}  // namespace tamrix::bench
