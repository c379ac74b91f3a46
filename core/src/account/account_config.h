// The account set-up's pure part: from the environment's values to the origin and data directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "account/environment_reader.h"
#include "base/result.h"
#include "http/proxy_settings.h"

namespace tamrix::account {

// The environment as the account code sees it: the values the account set-up uses, read once at
// start by the program's main and handed down as plain values, and the reader of what must be
// read anew at each use.
struct AccountEnvironment {
  // TAMRIX_ACCOUNT_URL; nullopt when unset or not valid UTF-8.
  std::optional<std::string> account_url;
  // TAMRIX_CODE_HOME and HOME as raw bytes; nullopt when unset.
  std::optional<std::string> code_home;
  std::optional<std::string> home;
  // The proxy variables, for the HTTP client.
  http::ProxySettings proxies;
  // Reads TAMRIX_VAULT at every vault run, so that a changed value applies to the next run. The
  // account set-up does not use it; an Account needs one.
  EnvironmentReader reader;
};

// Where the account service points: the server origin and this installation's data directory.
struct AccountConfig {
  // ASCII serialisation of the server origin: "https://host", with ":port" only when the port
  // is not the scheme's default; no path and no trailing slash.
  std::string origin;
  // The data directory; only used to name the stored token, never touched.
  std::filesystem::path home;
};

// Resolves the configuration. `default_url` stands in for an unset (or non-UTF-8) account URL.
// Fails with "Invalid account URL" when the URL does not parse, and with "Account server
// requires HTTPS" when it is neither https nor http on the host localhost or 127.0.0.1.
Result<AccountConfig, std::string> account_config(const AccountEnvironment& env,
                                                  std::string_view default_url);

}  // namespace tamrix::account
