// Reading the proxy variables, and choosing the proxy for a request's scheme.
#include "http/proxy_settings.h"

#include <cstdlib>
#include <string>

namespace tamrix::http {

namespace {

// Presence is tested, not content: a lower-case variable set to "" returns at once and the
// upper-case name is never looked up. With both unset the result is the same empty string.
std::string read_pair(
    const std::function<std::optional<std::string>(std::string_view name)>& lookup,
    std::string_view lower, std::string_view upper) {
  if (auto value = lookup(lower)) return std::move(*value);
  if (auto value = lookup(upper)) return std::move(*value);
  return std::string();
}

}  // namespace

ProxySettings ProxySettings::from_variables(
    const std::function<std::optional<std::string>(std::string_view name)>& lookup) {
  ProxySettings settings;
  settings.http_proxy = read_pair(lookup, "http_proxy", "HTTP_PROXY");
  settings.https_proxy = read_pair(lookup, "https_proxy", "HTTPS_PROXY");
  settings.all_proxy = read_pair(lookup, "all_proxy", "ALL_PROXY");
  settings.no_proxy = read_pair(lookup, "no_proxy", "NO_PROXY");
  return settings;
}

ProxySettings ProxySettings::from_environment() {
  return from_variables([](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise, so the name is
    // copied first.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

const std::string& ProxySettings::proxy_for(std::string_view scheme) const {
  // Any other scheme, even an empty one, selects all_proxy. The result refers to a member, so it
  // must not outlive these settings. no_proxy plays no part in this choice.
  const std::string& own = scheme == "https"  ? https_proxy
                           : scheme == "http" ? http_proxy
                                              : all_proxy;
  return own.empty() ? all_proxy : own;
}

}  // namespace tamrix::http
