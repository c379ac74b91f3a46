// The vault client: runs the vault helper for every read, write and removal of the token.
#include "account/vault_client.h"

#include <string.h>

#include <array>
#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "account/environment_reader.h"
#include "account_rules/vault_run_outcome.h"
#include "base/utf8.h"
#include "base/wipe.h"
#include "sys/executable_path.h"
#include "sys/fd_io.h"
#include "sys/os_error.h"
#include "sys_async/child_process.h"
#include "sys_async/descriptor_holders.h"

namespace tamrix::account {
namespace {

constexpr std::string_view kTokenService = "Tamrix Code";
constexpr std::string_view kHelperName = "tamrix-vault";
constexpr std::string_view kUnavailable = "Secure credential storage unavailable";

constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);
// Output is read in pieces of this size; a token is far smaller.
constexpr std::size_t kReadChunk = 4096;

// The program to run, chosen anew at each call so that a changed TAMRIX_VAULT applies to the
// next run: the variable's bytes as they are (even empty), else tamrix-vault beside this
// executable, else an empty name, which cannot be started. The variable is asked of
// `environment`, never of the process environment directly.
std::string helper_program(const EnvironmentReader& environment) {
  std::optional<std::string> chosen = environment("TAMRIX_VAULT");
  if (chosen.has_value()) return std::move(*chosen);
  const auto executable = sys::executable_path();
  if (!executable || !executable->has_parent_path()) return {};
  return (executable->parent_path() / kHelperName).string();
}

// Starts the helper. A full descriptor table (for its pipes, or for the child's own standard
// error) is waited out while other runs or transfers of ours hold descriptors, since the next of
// them to end makes room; with none in flight the failure stands, as it would without the wait.
asio::awaitable<Result<sys::ChildProcess, int>> spawn_helper(sys::DescriptorHolders& descriptors,
                                                             const std::string& program,
                                                             const std::vector<std::string>& args) {
  for (;;) {
    const std::uint64_t seen = descriptors.ended();
    Result<sys::ChildProcess, int> started = sys::ChildProcess::spawn(program, args);
    if (started || !sys::is_descriptor_shortage(started.error())) co_return std::move(started);
    const sys::ShortageStep step = descriptors.step(seen);
    if (step == sys::ShortageStep::kFail) co_return std::move(started);
    if (step == sys::ShortageStep::kWait) co_await descriptors.next_end(seen);
  }
}

VaultFailure os_failure(int error_number) { return VaultFailure{sys::os_error_text(error_number)}; }

// Writes what the child's input takes at once; the rest, if any, is left for the reactor. The
// pipe is new and its writing end is ours alone, so it is put in non-blocking mode: a secret
// that fits in what an empty pipe holds (a token always does) is written on this thread without
// a trip through the reactor, which would post the completion and wake another worker, and no
// worker ever waits for a helper that does not read.
Result<std::size_t, int> write_at_once(sys::ChildProcess& child, std::string_view secret) {
  const Result<void, int> set = sys::set_non_blocking(child.input().get());
  if (!set) return 0;  // The reactor sets the mode itself, and reports what goes wrong then.
  return sys::write_without_waiting(child.input().get(), secret);
}

// Writes the secret, then closes the child's input. The secret is wiped whatever happens.
asio::awaitable<Result<void, int>> send_secret(sys::ChildProcess& child,
                                               std::optional<std::string>& secret) {
  if (!secret) {
    // Closed at once, so that the helper sees the end of its input without waiting.
    child.input().reset();
    co_return Result<void, int>();
  }
  const Result<std::size_t, int> written = write_at_once(child, *secret);
  if (!written || *written == secret->size()) {
    wipe(*secret);
    child.input().reset();
    if (!written) co_return unexpected(written.error());
    co_return Result<void, int>();
  }
  const auto executor = co_await asio::this_coro::executor;
  asio::posix::stream_descriptor input(executor, child.input().release());
  const auto [error, rest] = co_await asio::async_write(
      input, asio::buffer(secret->data() + *written, secret->size() - *written), kAsTuple);
  wipe(*secret);
  if (error) co_return unexpected(error.value());
  co_return Result<void, int>();
}

// Reads the child's output to its end into `text`, closing it afterwards. Once the descriptor
// has turned readable, what it holds is taken at once: a read that completes without waiting
// would otherwise go through the worker pool's queue and wake another worker to resume here.
asio::awaitable<Result<void, int>> read_output(sys::ChildProcess& child, std::string& text) {
  const auto executor = co_await asio::this_coro::executor;
  asio::posix::stream_descriptor output(executor, child.output().release());
  std::array<char, kReadChunk> chunk;
  Result<void, int> outcome;
  asio::error_code error;
  output.non_blocking(true, error);
  // The child has only just started: there is nothing to read before the first wait.
  bool waited = false;
  while (!error) {
    std::size_t size = 0;
    if (waited) size = output.read_some(asio::buffer(chunk), error);
    if (!waited || error == asio::error::would_block) {
      std::tie(error, size) = co_await output.async_read_some(asio::buffer(chunk), kAsTuple);
      waited = true;
    }
    append_wiping(text, std::string_view(chunk.data(), size));
  }
  if (error != asio::error::eof) outcome = unexpected(error.value());
  ::explicit_bzero(chunk.data(), chunk.size());
  co_return outcome;
}

}  // namespace

asio::awaitable<VaultOutcome> Account::vault(std::string verb,
                                             std::optional<std::string> secret) const {
  std::string account_name = origin;
  account_name += '|';
  account_name += replace_invalid_utf8(home.native());
  const std::string program = helper_program(environment_);
  const std::vector<std::string> args = {std::move(verb), std::string(kTokenService),
                                         std::move(account_name)};
  const std::shared_ptr<sys::DescriptorHolders> descriptors = client->descriptors();
  auto started = co_await spawn_helper(*descriptors, program, args);
  if (!started) {
    if (secret) wipe(*secret);
    co_return VaultFailure{std::string(kUnavailable)};
  }
  sys::ChildProcess child = std::move(*started);
  // Until the child is reaped and its pipes are closed, whichever way this run ends.
  const sys::DescriptorHolders::Hold hold = descriptors->hold();

  const Result<void, int> sent = co_await send_secret(child, secret);
  if (!sent) {
    // The helper is still reaped, and its output closed first so that a helper busy writing
    // cannot keep it from ending; how it ended no longer matters.
    child.output().reset();
    const auto reaped = co_await child.wait();
    static_cast<void>(reaped);
    co_return os_failure(sent.error());
  }

  std::string output;
  const Result<void, int> read = co_await read_output(child, output);
  const Result<sys::ChildExit, int> ended = co_await child.wait();
  if (!read || !ended) {
    wipe(output);
    co_return os_failure(!read ? read.error() : ended.error());
  }
  co_return vault_run_outcome(HelperEnd{ended->signaled, ended->code}, output);
}

asio::awaitable<MethodOutcome> Account::token() const {
  VaultOutcome outcome = co_await vault("get", std::nullopt);
  if (const auto* failure = std::get_if<VaultFailure>(&outcome)) {
    co_return unexpected(fail(failure->message));
  }
  json::Object result;
  if (auto* text = std::get_if<VaultText>(&outcome)) {
    // Moved, not copied: the reply holds the one remaining copy until it is written.
    result.insert_or_assign("token", json::Value(std::move(text->text)));
  } else {
    result.insert_or_assign("token", nullptr);
  }
  co_return json::Value(std::move(result));
}

asio::awaitable<Result<void, std::string>> Account::save_token(std::string secret) const {
  VaultOutcome outcome = co_await vault("set", std::move(secret));
  // A short secret lives inside the string itself, and moving it copies the bytes.
  wipe(secret);
  if (auto* failure = std::get_if<VaultFailure>(&outcome)) {
    co_return unexpected(std::move(failure->message));
  }
  // Whatever a set printed is not wanted, and it is not kept either.
  if (auto* text = std::get_if<VaultText>(&outcome)) wipe(text->text);
  co_return Result<void, std::string>();
}

}  // namespace tamrix::account
