// AccountServer: starts server.mjs under the Node.js that scripts/account-server-deps installs
// beside it, and talks to it line by line.
#include "account_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tamrix::testing {
namespace {

const std::string kServerDir = TAMRIX_ACCOUNT_SERVER_DIR;

// The whole content of `path`, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether scripts/account-server-deps finished installing `dir`'s packages from its present lock
// file: it copies the lock file into node_modules when, and only when, npm ci succeeded.
bool installed_from_lock(const std::string& dir) {
  const std::optional<std::string> stamp = read_file(dir + "/node_modules/.tamrix-installed-lock");
  return stamp && stamp == read_file(dir + "/package-lock.json");
}

}  // namespace

std::string AccountServer::node_in(const std::string& server_dir) {
  return server_dir + "/runtime/node_modules/.bin/node";
}

std::optional<std::string> AccountServer::missing_in(const std::string& server_dir) {
  const std::string runtime = server_dir + "/runtime";
  if (!installed_from_lock(runtime) || ::access(node_in(server_dir).c_str(), X_OK) != 0) {
    return "the account server's Node.js is not installed in " + runtime +
           " (scripts/account-server-deps installs it)";
  }
  if (!installed_from_lock(server_dir)) {
    return "the account server's npm packages are not installed from its package-lock.json in " +
           server_dir + " (scripts/account-server-deps installs them)";
  }
  return std::nullopt;
}

std::optional<std::string> AccountServer::missing() { return missing_in(kServerDir); }

AccountServer::AccountServer(const AccountServerOptions& options) {
  ProcessOptions start;
  start.args = {
      kServerDir + "/server.mjs", "--port", "0", "--interval", options.interval, "--expires-in",
      options.expires_in};
  process_.emplace(Process::start(node_in(kServerDir), start));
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
