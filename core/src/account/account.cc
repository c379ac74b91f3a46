// Account set-up from the environment's values, and the account error convention.
#include "account/account.h"

#include <cassert>
#include <utility>

#include "account/build_config.h"

namespace tamrix::account {

// The members take over the arguments by move; `origin`, `home`, `client` and `environment_` are
// const, so they keep the values set here.
Account::Account(AccountConfig config, std::shared_ptr<http::Client> http_client,
                 EnvironmentReader environment)
    : origin(std::move(config.origin)),
      home(std::move(config.home)),
      client(std::move(http_client)),
      environment_(std::move(environment)) {
  // Checks the member, because the parameter of similar name has already been moved from. The
  // check disappears when NDEBUG is defined.
  assert(environment_ && "an Account needs an environment reader");
}

Account::~Account() = default;

// The URL is settled first, so a refused one returns its message before any client is built.
// `account_config` only reads `env`; the moves out of its fields come after.
AccountOutcome Account::create(const asio::any_io_executor& executor, AccountEnvironment env) {
  auto config = account_config(env, kDefaultAccountUrl);
  if (!config.has_value()) return unexpected(std::move(config).error());

  http::ClientSettings settings;
  settings.proxies = std::move(env.proxies);
  auto built = http::Client::create(executor, std::move(settings));
  if (!built.has_value()) return unexpected(std::move(built).error());

  return std::make_unique<Account>(std::move(config).value(), std::move(built).value(),
                                   std::move(env.reader));
}

RpcError fail(std::string_view message) { return RpcError{kAccountError, std::string(message)}; }

}  // namespace tamrix::account
