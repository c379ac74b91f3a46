// Account set-up from the environment, and the account error convention.
#include "account/account.h"

#include <utility>

namespace tamrix::account {

// The build's default account server, used when TAMRIX_ACCOUNT_URL is unset.
#ifndef TAMRIX_DEFAULT_ACCOUNT_URL
#error "TAMRIX_DEFAULT_ACCOUNT_URL must be set by the build"
#endif

Account::Account(AccountConfig config, std::shared_ptr<http::Client> http_client)
    : origin(std::move(config.origin)),
      home(std::move(config.home)),
      client(std::move(http_client)) {}

Account::~Account() = default;

AccountOutcome Account::create(const asio::any_io_executor& executor) {
  return create(executor, AccountEnvironment::from_process(),
                http::ProxySettings::from_environment());
}

AccountOutcome Account::create(const asio::any_io_executor& executor, const AccountEnvironment& env,
                               http::ProxySettings proxies) {
  auto config = account_config(env, TAMRIX_DEFAULT_ACCOUNT_URL);
  if (!config.has_value()) return unexpected(std::move(config).error());

  http::ClientSettings settings;
  settings.proxies = std::move(proxies);
  auto built = http::Client::create(executor, std::move(settings));
  if (!built.has_value()) return unexpected(std::move(built).error());

  return std::make_unique<Account>(std::move(config).value(), std::move(built).value());
}

RpcError fail(std::string_view message) { return RpcError{kAccountError, std::string(message)}; }

}  // namespace tamrix::account
