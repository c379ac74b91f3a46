// SecretService: runs the session script in --serve mode and reads its settings.
#include "secret_service.h"

#include <gtest/gtest.h>

namespace tamrix::testing {

SecretService::SecretService() {
  process_.emplace(Process::start(TAMRIX_WITH_SECRET_SERVICE, {.args = {"--serve"}}));
  std::string said;
  const std::string address = "DBUS_SESSION_BUS_ADDRESS=";
  // Lines are kept for the failure message until "ready"; the loop also ends when no further line
  // comes.
  while (std::optional<std::string> line = process_->read_line(30s)) {
    if (*line == "ready") {
      return;
    }
    if (line->starts_with(address)) {
      bus_address_ = line->substr(address.size());
    }
    said += *line + "\n";
  }
  // The address may have arrived before the session failed, and an empty one is how callers see
  // the failure.
  bus_address_.clear();
  // Closing comes before waiting, because the script runs until its input ends.
  process_->close_stdin();
  process_->wait(20s);
  ADD_FAILURE() << "the Secret Service session did not come up; it said: " << said
                << process_->stderr_text();
}

SecretService::~SecretService() {
  if (!process_) {
    return;
  }
  process_->close_stdin();
  const ExitStatus status = process_->wait(30s);
  EXPECT_TRUE(status.is(0)) << "Secret Service session " << status.describe();
}

}  // namespace tamrix::testing
