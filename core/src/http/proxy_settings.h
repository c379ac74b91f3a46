// ProxySettings: which proxy a request goes through, taken from the usual environment variables.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tamrix::http {

// Proxy URLs as libcurl understands them ("http://proxy:3128", "socks5://host"); empty means
// none. Plain values, read once at start-up and handed to the client.
struct ProxySettings {
  std::string http_proxy;   // for "http" URLs
  std::string https_proxy;  // for "https" URLs
  std::string all_proxy;    // for either, when the scheme's own entry is empty
  std::string no_proxy;     // hosts reached directly: comma-separated names, or "*"

  // Looks up each variable through `lookup`, which gives a variable's value or nothing when it
  // is unset. Each of http_proxy, https_proxy, all_proxy and no_proxy is read in lower case and,
  // when that is unset, in upper case: the lower-case form wins when both are set, even when it
  // is empty, so `http_proxy=` switches off an inherited HTTP_PROXY.
  static ProxySettings from_variables(
      const std::function<std::optional<std::string>(std::string_view name)>& lookup);

  // from_variables over the process environment. Call it once, at start-up, before other
  // threads could change the environment.
  static ProxySettings from_environment();

  // The proxy for a URL whose scheme is `scheme` (lower case), or "" for a direct connection.
  const std::string& proxy_for(std::string_view scheme) const;
};

}  // namespace tamrix::http
