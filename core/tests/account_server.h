// AccountServer: the real account server of core/tests/account_server (better-auth on Node.js)
// for one test, on 127.0.0.1 with a port of its own, driven through its control channel.
#pragma once

#include <optional>
#include <string>

#include "process.h"

namespace tamrix::testing {

struct AccountServerOptions {
  // The device code's poll interval and lifetime, as the server's time strings ("1s", "2m").
  std::string interval = "1s";
  std::string expires_in = "30m";
};

class AccountServer {
 public:
  // Why the server cannot run on this machine, or nothing when it can: scripts/account-server-deps
  // did not finish installing, from the present lock files, its Node.js (runtime/) or its npm
  // packages. missing_in answers for the server folder `server_dir`, missing() for ours.
  static std::optional<std::string> missing();
  static std::optional<std::string> missing_in(const std::string& server_dir);
  // The Node.js program that runs the server of `server_dir`.
  static std::string node_in(const std::string& server_dir);

  // Starts the server and waits until it answers requests; a server that did not come up is
  // reported as a test failure and leaves origin() empty.
  explicit AccountServer(const AccountServerOptions& options = {});
  // Closes the control channel, which ends the server, and waits for it.
  ~AccountServer();
  AccountServer(const AccountServer&) = delete;
  AccountServer& operator=(const AccountServer&) = delete;

  // "http://127.0.0.1:PORT".
  const std::string& origin() const { return origin_; }

  // Sends one control command ("user EMAIL PASSWORD NAME", "approve CODE EMAIL PASSWORD",
  // "deny ...", "session TOKEN", "sign-out TOKEN") and returns its one-line answer: "ok ..." or
  // "error ...", or "(no answer)" when none came in time.
  std::string command(const std::string& line);
  // Creates a user whose email address counts as verified (or not) and returns its id.
  std::string add_user(const std::string& email, const std::string& password,
                       const std::string& name, bool verified = true);

 private:
  std::optional<Process> process_;
  std::string origin_;
};

}  // namespace tamrix::testing
