// tamrix-fake-vault: a stand-in for tamrix-vault with a file-backed store, scriptable per verb,
// that records every run. Tests drive it through FakeVault (fakes/fake_vault.h), which also
// documents the layout of the state directory, named by TAMRIX_FAKE_VAULT_DIR or by the path of
// the link the fake was started through.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Exit status when the fake itself cannot work (no state directory, unwritable files); distinct
// from every status a test scripts, so that a broken set-up shows up as such.
constexpr int kFakeBroken = 97;

// The name of the link to the fake that FakeVault::helper() makes in the state directory.
constexpr std::string_view kLinkName = "helper";

// The state directory: TAMRIX_FAKE_VAULT_DIR when it is set; else, when the fake was started
// through a link named kLinkName, the directory of that link, so that a test can run a fake of
// its own without changing its process's environment. Empty when neither names one.
std::string state_directory(const char* program) {
  if (const char* variable = std::getenv("TAMRIX_FAKE_VAULT_DIR")) return variable;
  const std::string_view path = program != nullptr ? program : "";
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  if (path.substr(slash + 1) != kLinkName) return {};
  return std::string(path.substr(0, slash));
}

std::string read_all(int fd) {
  std::string bytes;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      bytes.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return bytes;
    }
  }
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The whole file, or false when it does not exist or cannot be read.
bool read_file(const std::string& path, std::string& bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes = read_all(fd);
  ::close(fd);
  return true;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The numbers of the descriptors open in this process, in ascending order, without the one used
// to list them.
std::string open_fds() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return "?";
  int own = ::dirfd(dir);
  std::vector<int> fds;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd != own) fds.push_back(fd);
  }
  ::closedir(dir);
  std::sort(fds.begin(), fds.end());
  std::string text;
  for (int fd : fds) {
    if (!text.empty()) text += ',';
    text += std::to_string(fd);
  }
  return text;
}

// The hexadecimal mask after "Name:\t" in /proc/self/status.
std::string status_field(const std::string& status, std::string_view name) {
  std::string key = "\n" + std::string(name) + ":\t";
  std::size_t at = status.find(key);
  if (at == std::string::npos) return "?";
  at += key.size();
  return status.substr(at, status.find('\n', at) - at);
}

// One field of a record: its length in decimal, a line break, the bytes, a line break.
void add_field(std::string& record, std::string_view bytes) {
  record += std::to_string(bytes.size());
  record += '\n';
  record += bytes;
  record += '\n';
}

// Appends one record in a single write, so that runs going on at the same time never interleave.
bool record_call(const std::string& dir, int argc, char** argv, const std::string& input) {
  std::string fds;
  std::string blocked;
  std::string ignored;
  if (exists(dir + "/probe")) {
    fds = open_fds();
    std::string status;
    read_file("/proc/self/status", status);
    blocked = status_field(status, "SigBlk");
    ignored = status_field(status, "SigIgn");
  }
  std::string record = "call " + std::to_string(5 + argc - 1) + "\n";
  add_field(record, std::to_string(::getpid()));
  add_field(record, input);
  add_field(record, fds);
  add_field(record, blocked);
  add_field(record, ignored);
  for (int i = 1; i < argc; ++i) add_field(record, argv[i]);
  int fd = ::open((dir + "/calls").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = write_all(fd, record);
  ::close(fd);
  return written;
}

// Waits until the file "release" appears in the state directory. Gives up, ending the run, once
// the process that started this one has gone, so that a hung fake never outlives its test.
void hang(const std::string& dir) {
  pid_t parent = ::getppid();
  int watch = ::inotify_init1(IN_CLOEXEC);
  if (watch >= 0) ::inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO);
  while (!exists(dir + "/release")) {
    if (::getppid() != parent) ::_exit(kFakeBroken);
    if (watch < 0) {
      ::usleep(100000);
      continue;
    }
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, 1000) > 0) {
      char events[4096];
      (void)!::read(watch, events, sizeof events);
    }
  }
  if (watch >= 0) ::close(watch);
}

// Stores `bytes` under a temporary name and renames it into place, so that a concurrent get sees
// either the old secret or the new one, never half of one.
bool store(const std::string& dir, std::string_view bytes) {
  std::string temporary = dir + "/store." + std::to_string(::getpid());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = write_all(fd, bytes);
  ::close(fd);
  return written && ::rename(temporary.c_str(), (dir + "/store").c_str()) == 0;
}

struct Script {
  int exit_status = -1;  // -1: not forced
  int signal = 0;
  bool hang = false;
  bool skip_stdin = false;
  bool has_output = false;
  std::string output;
};

// "script-<verb>" holds one instruction per line ("exit N", "signal N", "hang", "skip-stdin");
// "script-<verb>.out", when present, holds the bytes to print.
Script load_script(const std::string& dir, const std::string& verb) {
  Script script;
  std::string text;
  if (read_file(dir + "/script-" + verb, text)) {
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      at = end + 1;
      if (line.rfind("exit ", 0) == 0) {
        script.exit_status = std::atoi(line.c_str() + 5);
      } else if (line.rfind("signal ", 0) == 0) {
        script.signal = std::atoi(line.c_str() + 7);
      } else if (line == "hang") {
        script.hang = true;
      } else if (line == "skip-stdin") {
        script.skip_stdin = true;
      }
    }
  }
  script.has_output = read_file(dir + "/script-" + verb + ".out", script.output);
  return script;
}

// Ends the run by `signal`, whatever this process inherited for it.
[[noreturn]] void die_by(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::kill(::getpid(), signal);
  ::_exit(kFakeBroken);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = state_directory(argc > 0 ? argv[0] : nullptr);
  if (dir.empty()) return kFakeBroken;
  std::string verb = argc > 1 ? argv[1] : "";

  Script script = load_script(dir, verb);
  std::string input;
  if (!script.skip_stdin) input = read_all(STDIN_FILENO);
  if (!record_call(dir, argc, argv, input)) return kFakeBroken;
  if (script.skip_stdin) ::close(STDIN_FILENO);
  if (script.hang) hang(dir);

  int status = 0;
  if (script.has_output || script.exit_status >= 0) {
    if (script.has_output) write_all(STDOUT_FILENO, script.output);
    if (script.exit_status >= 0) status = script.exit_status;
  } else if (argc != 4) {
    status = 2;
  } else if (verb == "get") {
    std::string stored;
    if (read_file(dir + "/store", stored)) {
      write_all(STDOUT_FILENO, stored);
    } else {
      status = 4;
    }
  } else if (verb == "set") {
    // A run that read nothing has nothing to store.
    if (!script.skip_stdin && !store(dir, input)) return kFakeBroken;
  } else if (verb == "delete") {
    if (::unlink((dir + "/store").c_str()) != 0) status = errno == ENOENT ? 4 : kFakeBroken;
  } else {
    status = 2;
  }
  if (script.signal != 0) {
    ::close(STDOUT_FILENO);
    die_by(script.signal);
  }
  return status;
}
