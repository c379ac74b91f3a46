// SecretServiceSession: runs the launcher in --serve mode and reads its settings.
#include "secret_service_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "test_paths.h"

// Keeps a launcher script running for as long as a SecretServiceSession object lives. start spawns
// it with two pipes: on one the script reports NAME=VALUE lines and then ready, while the other
// carries no data and is closed to ask the script to stop. Failures from the spawn onwards drop
// the session object, so they share the destructor's cleanup, which goes from end of input to
// SIGTERM to SIGKILL.
extern char** environ;

namespace tamrix::vault::test {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr auto kStopLimit = std::chrono::seconds(20);

// Waits for `pid` until `limit`; true when it was reaped.
bool reap_within(pid_t pid, std::chrono::steady_clock::duration limit) {
  // Even a zero limit gets one try. A waitpid error counts as not reaped and is retried until the
  // limit.
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(10000);
  }
}

}  // namespace

std::unique_ptr<SecretServiceSession> SecretServiceSession::start(const SessionOptions& options,
                                                                  std::string& error) {
  int control[2];
  int settings[2];
  // Close-on-exec matters here: a copy of the writing end in the script would keep its end of
  // input from ever arriving.
  if (pipe2(control, O_CLOEXEC) != 0) {
    error = "pipe failed";
    return nullptr;
  }
  if (pipe2(settings, O_CLOEXEC) != 0) {
    close(control[0]);
    close(control[1]);
    error = "pipe failed";
    return nullptr;
  }

  std::vector<std::string> args = {kWithSecretService, "--password", options.password};
  if (!options.home.empty()) {
    args.push_back("--home");
    args.push_back(options.home);
  }
  if (options.provider == Provider::kAutoStarted) args.push_back("--no-daemon");
  if (options.provider == Provider::kNone) args.push_back("--no-provider");
  args.push_back("--serve");
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // These pointers lead into args, which must not change until the spawn is done.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, control[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, settings[1], STDOUT_FILENO);
  std::unique_ptr<SecretServiceSession> session(new SecretServiceSession);
  // The script inherits our environment (PATH, TMPDIR); it clears what could lead to a real
  // session itself.
  int spawned = posix_spawn(&session->script_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(control[0]);
  // With our own writing end still open, a script that dies early would go unnoticed until
  // kStartLimit.
  close(settings[1]);
  session->control_ = control[1];
  if (spawned != 0) {
    close(settings[0]);
    // A failed spawn leaves the pid unspecified; -1 keeps the destructor from waiting for it or
    // signalling it.
    session->script_ = -1;
    error = "could not start " + args[0];
    return nullptr;
  }

  std::string text;
  auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  // The marker may arrive split over two reads, so the whole text so far is searched each time.
  while (text.find("ready\n") == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd = {settings[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[1024];
    ssize_t count = read(settings[0], chunk, sizeof chunk);
    if (count <= 0) break;
    text.append(chunk, static_cast<std::size_t>(count));
  }
  close(settings[0]);
  if (text.find("ready\n") == std::string::npos) {
    error = "the Secret Service session did not come up; it said: " + text;
    return nullptr;  // the destructor ends whatever did start
  }

  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // The first equals sign splits the line, so NAME=a=b gives the value a=b; the ready line has
    // none and is skipped.
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string name = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    if (name == "DBUS_SESSION_BUS_ADDRESS") session->bus_address_ = value;
    if (name == "SECRET_SERVICE_PID" && !value.empty()) {
      session->daemon_pid_ = static_cast<pid_t>(std::atol(value.c_str()));
    }
  }
  return session;
}

SecretServiceSession::~SecretServiceSession() {
  // A test may have stopped the daemon; the script continues it too, but not before it sees
  // the end of its input.
  if (daemon_pid_ > 0) kill(daemon_pid_, SIGCONT);
  if (control_ >= 0) close(control_);
  // A kill with -1 would reach every process we are allowed to signal, so a script that never
  // started must stop here.
  if (script_ <= 0) return;
  if (reap_within(script_, kStopLimit)) return;
  // Up to three waits of kStopLimit follow one another, so the destructor can block for about 60
  // seconds.
  kill(script_, SIGTERM);
  if (!reap_within(script_, kStopLimit)) {
    kill(script_, SIGKILL);
    reap_within(script_, kStopLimit);
  }
}

}  // namespace tamrix::vault::test
