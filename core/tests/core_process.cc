/*
 * Runs the core program for a test and talks to it in lines of JSON-RPC, pairing replies with
 * requests by id. Replies read while waiting for another id are held in `replies_`, which reply()
 * and next_reply() look in before reading more. Send and arrival times are kept by id along the
 * way. finish() closes the input and keeps the exit status, and the destructor relies on it to
 * check for exit code 0 and an empty stderr.
 */
#include "core_process.h"

#include <gtest/gtest.h>

#include <utility>

#include "reply_lines.h"

namespace tamrix::testing {

Core::Core(std::map<std::string, std::string> env) {
  process_.emplace(Process::start(TAMRIX_CORE_PATH, {.env = std::move(env)}));
}

Core::Core(const std::string& account_url, std::map<std::string, std::string> env) {
  // Replaces any account URL already in `env`, whereas the vault path on the next line is only a
  // default that a caller's own entry overrides.
  env["TAMRIX_ACCOUNT_URL"] = account_url;
  env.try_emplace("TAMRIX_VAULT", "/nonexistent/tamrix-vault");
  process_.emplace(Process::start(TAMRIX_CORE_PATH, {.env = std::move(env)}));
}

Core::~Core() {
  const ExitStatus status = finish();
  EXPECT_TRUE(status.is(0)) << status.describe();
  EXPECT_EQ(process_->stderr_text(), "");
}

void Core::send(int id, std::string_view method) {
  // Taken before the write, so the time spent writing counts towards the request.
  sent_[id] = Clock::now();
  // The method goes into the JSON unescaped, so it must hold no quotes, backslashes or control
  // characters.
  EXPECT_TRUE(process_->write(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" +
                              std::string(method) + "\"}\n"));
}

int Core::send(std::string_view method) {
  const int id = next_id_++;
  send(id, method);
  return id;
}

std::string Core::reply(int id, std::chrono::milliseconds timeout) {
  // One deadline covers the whole wait, so replies to other ids do not extend it.
  const auto deadline = Clock::now() + timeout;
  while (!replies_.contains(id)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= std::chrono::milliseconds(0)) return "";
    std::optional<std::string> line = process_->read_line(left);
    if (!line.has_value()) return "";
    const std::optional<int> of = id_of(*line);
    // A line without an id fails the test but does not end the wait.
    EXPECT_TRUE(of.has_value()) << *line;
    if (of.has_value()) {
      replies_[*of] = std::move(*line);
      replied_at_[*of] = Clock::now();
    }
  }
  std::string line = std::move(replies_[id]);
  // A reply is handed out once; asking for the same id again waits for another line.
  replies_.erase(id);
  return line;
}

std::string Core::next_reply(std::chrono::milliseconds timeout) {
  // Held replies go first, not necessarily in order of arrival. Their times were recorded when
  // reply() read them.
  if (!replies_.empty()) {
    std::string line = std::move(replies_.begin()->second);
    replies_.erase(replies_.begin());
    return line;
  }
  std::optional<std::string> line = process_->read_line(timeout);
  if (!line.has_value()) return "";
  if (const std::optional<int> of = id_of(*line)) replied_at_[*of] = Clock::now();
  return std::move(*line);
}

Reply Core::call(std::string_view method) {
  const int id = send(method);
  return {id, reply(id)};
}

std::string Core::call(int id, std::string_view method) {
  send(id, method);
  return reply(id);
}

void Core::expect_result(std::string_view method, std::string_view result) {
  const Reply got = call(method);
  EXPECT_EQ(got.line, result_line(got.id, result)) << method;
}

void Core::expect_error(std::string_view method, std::string_view message) {
  const Reply got = call(method);
  EXPECT_EQ(got.line, account_error_line(got.id, message)) << method;
}

ExitStatus Core::finish() {
  // A test may call this itself before the destructor does: later calls return the first status
  // without closing or waiting again.
  if (!finished_.has_value()) {
    process_->close_stdin();
    finished_ = process_->wait(std::chrono::seconds(40));
  }
  return *finished_;
}

}  // namespace tamrix::testing
