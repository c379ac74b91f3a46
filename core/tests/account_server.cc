// AccountServer: starts server.mjs under node and talks to it line by line.
#include "account_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace tamrix::testing {
namespace {

const std::string kServerDir = TAMRIX_ACCOUNT_SERVER_DIR;

// The node program along PATH, as a shell would find it.
std::optional<std::string> find_node() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/node";
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) {
      return std::nullopt;
    }
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace

std::optional<std::string> AccountServer::missing() {
  if (!find_node()) {
    return "node is not on PATH (scripts/install-deps installs it)";
  }
  if (!std::filesystem::exists(kServerDir + "/node_modules/better-auth/package.json")) {
    return "the account server's npm packages are not installed in " + kServerDir +
           " (scripts/account-server-deps installs them)";
  }
  return std::nullopt;
}

AccountServer::AccountServer(const AccountServerOptions& options) {
  const std::optional<std::string> node = find_node();
  if (!node) {
    ADD_FAILURE() << "node is not on PATH";
    return;
  }
  ProcessOptions start;
  start.args = {
      kServerDir + "/server.mjs", "--port", "0", "--interval", options.interval, "--expires-in",
      options.expires_in};
  process_.emplace(Process::start(*node, start));
  // Loading better-auth takes about two seconds; a loaded machine may need many more.
  const std::optional<std::string> first = process_->read_line(60s);
  const std::string prefix = "listening ";
  if (!first || !first->starts_with(prefix)) {
    process_->close_stdin();
    process_->wait(10s);
    ADD_FAILURE() << "the account server did not start; it said: " << first.value_or("")
                  << process_->stderr_text();
    return;
  }
  origin_ = first->substr(prefix.size());
}

AccountServer::~AccountServer() {
  if (!process_) {
    return;
  }
  process_->close_stdin();
  const ExitStatus status = process_->wait(20s);
  EXPECT_TRUE(status.is(0)) << "account server " << status.describe() << ": "
                            << process_->stderr_text();
}

std::string AccountServer::command(const std::string& line) {
  if (!process_ || !process_->write(line + "\n")) {
    return "(no answer)";
  }
  return process_->read_line(30s).value_or("(no answer)");
}

std::string AccountServer::add_user(const std::string& email, const std::string& password,
                                    const std::string& name, bool verified) {
  const std::string answer =
      command((verified ? "user " : "unverified-user ") + email + " " + password + " " + name);
  const std::string prefix = "ok user ";
  EXPECT_TRUE(answer.starts_with(prefix)) << answer;
  return answer.starts_with(prefix) ? answer.substr(prefix.size()) : "";
}

}  // namespace tamrix::testing
