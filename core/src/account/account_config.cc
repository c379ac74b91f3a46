// The account set-up's pure part: the server origin and the data directory.
#include "account/account_config.h"

#include "url/parser.h"

namespace tamrix::account {
namespace {

constexpr std::string_view kInvalidAccountUrl = "Invalid account URL";
constexpr std::string_view kRequiresHttps = "Account server requires HTTPS";

// Plain http is accepted only for the two loopback names a developer's server answers on; the
// IPv6 loopback is not among them.
bool scheme_allowed(const url::Url& parsed) {
  if (parsed.scheme() == "https") return true;
  if (parsed.scheme() != "http") return false;
  const std::string_view host = parsed.hostname();
  return host == "localhost" || host == "127.0.0.1";
}

std::filesystem::path data_directory(const AccountEnvironment& env) {
  if (env.code_home.has_value()) {
    std::filesystem::path explicit_home(*env.code_home);
    if (explicit_home.is_absolute()) return explicit_home;
  }
  // operator/ adds a separator only where the path does not already end in one, and an empty
  // start (HOME unset) leaves the relative path ".tamrix/code".
  return std::filesystem::path(env.home.value_or(std::string())) / ".tamrix" / "code";
}

}  // namespace

Result<AccountConfig, std::string> account_config(const AccountEnvironment& env,
                                                  std::string_view default_url) {
  const std::string_view text =
      env.account_url.has_value() ? std::string_view(*env.account_url) : default_url;
  auto parsed = url::parse(text);
  if (!parsed.has_value()) return unexpected(std::string(kInvalidAccountUrl));
  if (!scheme_allowed(*parsed)) return unexpected(std::string(kRequiresHttps));
  return AccountConfig{parsed->origin(), data_directory(env)};
}

}  // namespace tamrix::account
