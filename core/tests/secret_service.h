// SecretService: a private session bus with an unlocked gnome-keyring for one test, through
// scripts/with-secret-service --serve; it never reaches the user's own session or keyring.
#pragma once

#include <optional>
#include <string>

#include "process.h"

namespace tamrix::testing {

class SecretService {
 public:
  // Starts the session; one that did not come up is reported as a test failure and leaves
  // bus_address() empty.
  SecretService();
  // Ends the session (the script ends it, with every process in it, when its standard input
  // closes) and waits for it to go.
  ~SecretService();
  SecretService(const SecretService&) = delete;
  SecretService& operator=(const SecretService&) = delete;

  // The value for DBUS_SESSION_BUS_ADDRESS.
  const std::string& bus_address() const { return bus_address_; }

 private:
  std::optional<Process> process_;
  std::string bus_address_;
};

}  // namespace tamrix::testing
