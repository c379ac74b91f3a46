// Core: a running tamrix-core for end-to-end tests, spoken to one request at a time or with many
// in flight, its replies picked out by request id in whatever order they come.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "process.h"

namespace tamrix::testing {

// One reply line and the id of the request it answers.
struct Reply {
  int id = 0;
  std::string line;
};

// The built tamrix-core with piped standard streams. Requests are written as the desktop
// application writes them, {"jsonrpc":"2.0","id":N,"method":"M"}. Every test ends the service
// and finds it quiet: on destruction (or at finish()) standard input is closed, the service must
// exit with 0 once every reply still owed is written, and write nothing to standard error (where
// a sanitizer would report); anything else fails the test.
class Core {
 public:
  using Clock = std::chrono::steady_clock;

  // Runs tamrix-core with exactly these TAMRIX_* variables (and the test's other ones).
  explicit Core(std::map<std::string, std::string> env);
  // Runs tamrix-core against the account server at `account_url`. Unless `env` names a
  // TAMRIX_VAULT, the vault helper is one that cannot start, so that no token operation can
  // reach a real credential store.
  explicit Core(const std::string& account_url, std::map<std::string, std::string> env = {});
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Sends request `id` for `method` (no params).
  void send(int id, std::string_view method);
  // Sends a request for `method` with the next of the ids that rise from 1 and returns it.
  int send(std::string_view method);
  // The reply line to request `id`, or "" when it did not come within `timeout`. Each line is
  // handed out once, so that an id may be used again once answered; lines that answer other
  // ids are kept for later calls; a line with no numeric id fails the test.
  std::string reply(int id, std::chrono::milliseconds timeout = std::chrono::seconds(40));
  // The next reply line not handed out yet, whichever request it answers: one kept by reply()
  // first, else the next the service writes; "" when none came within `timeout`.
  std::string next_reply(std::chrono::milliseconds timeout = std::chrono::seconds(40));
  // Sends a request for `method` with the next id and waits for its reply.
  Reply call(std::string_view method);
  // Sends request `id` for `method` and waits for its reply line ("" when none came).
  std::string call(int id, std::string_view method);
  // Calls `method` and expects the whole reply line with this result, or this account error.
  void expect_result(std::string_view method, std::string_view result);
  void expect_error(std::string_view method, std::string_view message);

  // When request `id` was sent, and when its reply was read (once reply(id) has returned it).
  Clock::time_point sent_at(int id) { return sent_[id]; }
  Clock::time_point replied_at(int id) { return replied_at_[id]; }
  // The process id of the service.
  pid_t pid() const { return process_->pid(); }

  // Ends the service: end of input, then every reply still owed is written. Later calls give
  // the same status.
  ExitStatus finish();

 private:
  std::optional<Process> process_;
  std::optional<ExitStatus> finished_;
  int next_id_ = 1;
  std::map<int, Clock::time_point> sent_;
  // Lines read but not handed out yet, and when each id's last line was read.
  std::map<int, std::string> replies_;
  std::map<int, Clock::time_point> replied_at_;
};

}  // namespace tamrix::testing
