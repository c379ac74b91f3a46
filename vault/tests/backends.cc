// Backends: environments and store probes for the Secret Service and the Keychain stand-in.
#include "backends.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "test_paths.h"

namespace tamrix::vault::test {

// Lets the same tests run against two credential stores. make_backend picks the backend, and
// vault() runs that backend's program in that backend's environment. The probes look at the store
// without going through the vault program: one backend asks secret-tool on the session's bus, the
// other reads and writes item files directly. A constructor that gets no temporary folder says so
// in failure_ and does not throw.
std::string backend_name(BackendKind kind) {
  return kind == BackendKind::kSecretService ? "SecretService" : "KeychainStandin";
}

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of BackendKind.
void PrintTo(BackendKind kind, std::ostream* out) { *out << backend_name(kind); }

Outcome Backend::vault(std::vector<std::string> args, std::string input,
                       InputKind input_kind) const {
  Invocation invocation;
  invocation.program = program();
  invocation.args = std::move(args);
  // Built afresh for each run, so a change to the backend's settings reaches the next run.
  invocation.env = environment();
  invocation.input = std::move(input);
  invocation.input_kind = input_kind;
  return run_program(invocation);
}

std::unique_ptr<Backend> make_backend(BackendKind kind) {
  if (kind == BackendKind::kSecretService) return std::make_unique<SecretServiceBackend>();
  return std::make_unique<KeychainStandinBackend>();
}

SecretServiceBackend::SecretServiceBackend(const SessionOptions& options) {
  if (client_home_.path().empty()) {
    failure_ = "no temporary folder";
    return;
  }
  session_ = SecretServiceSession::start(options, failure_);
}

std::string SecretServiceBackend::program() const { return kVaultProgram; }

std::vector<std::string> SecretServiceBackend::environment() const {
  // Only what the client needs: the private bus, and a HOME of its own so that nothing of a
  // real user's can be found through it.
  std::vector<std::string> env = sanitizer_environment();
  env.push_back("HOME=" + client_home_.path());
  if (session_) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + session_->bus_address());
  return env;
}

Outcome SecretServiceBackend::secret_tool(std::vector<std::string> args, std::string input) const {
  Invocation invocation;
  invocation.program = "secret-tool";
  invocation.args = std::move(args);
  // secret-tool takes its arguments in the locale's encoding; the keys are UTF-8.
  invocation.env = environment();
  invocation.env.push_back("LC_ALL=C.UTF-8");
  invocation.input = std::move(input);
  return run_program(invocation);
}

int SecretServiceBackend::count_items(const std::string& service,
                                      const std::string& account) const {
  // --all lists locked items too; each item's listing starts with its path in brackets.
  Outcome found = secret_tool({"search", "--all", "service", service, "account", account});
  // -1 keeps a tool that did not exit apart from a search that found nothing. The exit status is
  // not looked at: no listing counts as 0 items.
  if (!found.exited) return -1;
  std::istringstream lines(found.out);
  int items = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.front() == '[') ++items;
  }
  return items;
}

bool SecretServiceBackend::plant(const std::string& service, const std::string& account,
                                 const std::string& bytes) const {
  // The secret goes in through standard input, where secret-tool reads it, and not among the
  // arguments.
  Outcome stored =
      secret_tool({"store", "--label=planted", "service", service, "account", account}, bytes);
  return stored.exited && stored.status == 0;
}

KeychainStandinBackend::KeychainStandinBackend() {
  std::error_code error;
  // create_directory also returns false when the folder already exists, so success means a new,
  // empty item folder.
  if (folder_.path().empty() || !std::filesystem::create_directory(folder(), error)) {
    failure_ = "no temporary folder";
  }
}

std::string KeychainStandinBackend::program() const { return kVaultStandinProgram; }

std::vector<std::string> KeychainStandinBackend::environment() const {
  std::vector<std::string> env = sanitizer_environment();
  env.push_back("HOME=" + folder_.path());
  env.push_back("TAMRIX_KEYCHAIN_STANDIN_DIR=" + folder());
  // The log lies outside the item folder, so files() does not list it.
  env.push_back("TAMRIX_KEYCHAIN_STANDIN_LOG=" + folder_.path() + "/calls.log");
  if (!failures_.empty()) env.push_back("TAMRIX_KEYCHAIN_STANDIN_FAIL=" + failures_);
  return env;
}

std::string standin_item_name(const std::string& service, const std::string& account) {
  auto hex = [](const std::string& text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : text) {
      // Where char is signed, a byte such as 0xC3 would be negative and index before kDigits; as
      // unsigned it gives "c3".
      auto byte = static_cast<unsigned char>(c);
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    }
    return out;
  };
  return hex(service) + "." + hex(account) + ".item";
}

// A key maps to one file name, so the count is 0 or 1; a check that fails also gives 0.
int KeychainStandinBackend::count_items(const std::string& service,
                                        const std::string& account) const {
  std::error_code error;
  return std::filesystem::exists(folder() + "/" + standin_item_name(service, account), error) ? 1
                                                                                              : 0;
}

bool KeychainStandinBackend::plant(const std::string& service, const std::string& account,
                                   const std::string& bytes) const {
  // Opening truncates, so planting over an existing item replaces it.
  std::ofstream file(folder() + "/" + standin_item_name(service, account), std::ios::binary);
  file << bytes;
  return static_cast<bool>(file);
}

// Reading also removes the log, so each call returns only what was logged since the one before;
// with no log file the result is empty.
std::string KeychainStandinBackend::take_log() const {
  std::string path = folder_.path() + "/calls.log";
  std::ifstream file(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::error_code error;
  std::filesystem::remove(path, error);
  return log;
}

// The names come in no particular order, and a folder that cannot be opened gives an empty list.
std::vector<std::string> KeychainStandinBackend::files() const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder(), error)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

}  // namespace tamrix::vault::test
