// SecretServiceSession: a private session bus with gnome-keyring for one test, started through
// scripts/with-secret-service and ended, with every process it started, when the object goes.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace tamrix::vault::test {

enum class Provider {
  kUnlocked,     // gnome-keyring, started and its "login" collection created or unlocked
  kAutoStarted,  // no daemon started: the first client makes the bus start one itself
  kNone,         // nothing on the bus can provide the Secret Service
};

struct SessionOptions {
  Provider provider = Provider::kUnlocked;
  std::string home;  // keyring folder to keep across sessions; empty for a fresh one
  std::string password = "test";
};

class SecretServiceSession {
 public:
  // nullptr when the session did not come up; `error` then says why.
  static std::unique_ptr<SecretServiceSession> start(const SessionOptions& options,
                                                     std::string& error);
  // Ends the session and waits until its processes are gone. A test process that dies ends
  // it too: the script ends when its standard input, our pipe, closes.
  ~SecretServiceSession();
  SecretServiceSession(const SecretServiceSession&) = delete;
  SecretServiceSession& operator=(const SecretServiceSession&) = delete;

  const std::string& bus_address() const { return bus_address_; }
  // The daemon serving the Secret Service; 0 without one started.
  pid_t daemon_pid() const { return daemon_pid_; }

 private:
  SecretServiceSession() = default;

  pid_t script_ = -1;
  int control_ = -1;  // the script's standard input
  std::string bus_address_;
  pid_t daemon_pid_ = 0;
};

}  // namespace tamrix::vault::test
