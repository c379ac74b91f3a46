// Account: the account server origin, the data directory and the one HTTP client of the process.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_config.h"
#include "account/environment_reader.h"
#include "account/pending_login.h"
#include "account_rules/vault_outcome.h"
#include "base/result.h"
#include "base/slot.h"
#include "http/client.h"
#include "rpc/method_outcome.h"

namespace tamrix::account {

class Account;
// The sending end that ends a sign-in wait in progress; account/cancel_channel.h defines it.
class CancelSender;

// The outcome of the account set-up: the Account, or the message of the failure that stopped it.
using AccountOutcome = Result<std::unique_ptr<Account>, std::string>;

// Built once at start and shared by every request task for the life of the process. `origin`,
// `home` and `client` never change and are read without a lock; `cancel_signal` is the only
// mutable part and moves in and out under its own lock.
class Account {
 public:
  // Builds the Account, once at start, from the environment's values as main read them; an
  // unset account URL stands for the build's default (kDefaultAccountUrl). The Account keeps
  // `env.reader`, which must not be empty, for the vault helper's program. `executor` drives
  // the HTTP client.
  static AccountOutcome create(const asio::any_io_executor& executor, AccountEnvironment env);

  // `environment` must not be empty.
  Account(AccountConfig config, std::shared_ptr<http::Client> http_client,
          EnvironmentReader environment);
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;
  ~Account();

  // The token store (vault_client.cc). Each call runs the vault helper once and waits for it,
  // holding no thread meanwhile. The helper's program is chosen anew at each call, from what
  // the environment reader says of TAMRIX_VAULT then. `verb` is "get", "set" or "delete";
  // `secret` goes with "set".
  asio::awaitable<VaultOutcome> vault(std::string verb, std::optional<std::string> secret) const;
  // account.token: {"token":TEXT} or {"token":null}, or the vault's failure as an account error.
  asio::awaitable<MethodOutcome> token() const;
  // Stores `secret` as the token; fails with the vault's message.
  asio::awaitable<Result<void, std::string>> save_token(std::string secret) const;

  // The session (session.cc): account.status and account.logout.
  asio::awaitable<MethodOutcome> status() const;
  asio::awaitable<MethodOutcome> logout() const;

  // Device sign-in (device_login.cc). login_start asks for a device code; login_wait polls until
  // the sign-in is granted, denied, expired or cancelled; login_cancel ends the wait in progress.
  asio::awaitable<Result<LoginStarted, RpcError>> login_start() const;
  asio::awaitable<MethodOutcome> login_wait(PendingLogin pending);
  MethodOutcome login_cancel();

  // The server origin in ASCII form: "https://account.example" or "http://127.0.0.1:8080".
  const std::string origin;
  // The data directory of this installation; it only names the stored token.
  const std::filesystem::path home;
  // The one HTTP client; safe for concurrent use.
  const std::shared_ptr<http::Client> client;
  // The sending end of the sign-in wait in progress, if any. Empty after construction.
  Slot<std::shared_ptr<CancelSender>> cancel_signal;

 private:
  // Asked for TAMRIX_VAULT at every vault run; safe to call from any thread.
  const EnvironmentReader environment_;
};

// The account error for a fixed message: code -32000 and an owned copy of `message`.
RpcError fail(std::string_view message);

}  // namespace tamrix::account
