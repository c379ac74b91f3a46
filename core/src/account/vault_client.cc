// The vault client: runs the vault helper for every read, write and removal of the token.
#include "account/vault_client.h"

#include <string_view>

namespace tamrix::account {
namespace {

// TODO(#8): replaced by the vault client.
MethodOutcome not_yet(std::string_view method) {
  return unexpected(RpcError{kMethodNotFound, "Unknown method " + std::string(method)});
}

}  // namespace

asio::awaitable<VaultOutcome> Account::vault(std::string /*verb*/,
                                             std::optional<std::string> /*secret*/) const {
  co_return VaultFailure{"Secure credential storage unavailable"};
}

asio::awaitable<MethodOutcome> Account::token() const { co_return not_yet("account.token"); }

asio::awaitable<Result<void, std::string>> Account::save_token(std::string /*secret*/) const {
  co_return unexpected(std::string("Secure credential storage unavailable"));
}

}  // namespace tamrix::account
