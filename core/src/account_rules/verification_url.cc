// Checking and extending the verification page address.
#include "account_rules/verification_url.h"

#include "url/parser.h"
#include "url/url.h"

namespace tamrix::account {

std::optional<std::string> verification_url(std::string_view uri, std::string_view origin) {
  auto parsed = url::parse(uri);
  if (!parsed.has_value()) return std::nullopt;
  // An opaque origin serialises as "null", which no account server origin equals.
  if (parsed->origin() != origin) return std::nullopt;
  url::append_query_pair(*parsed, "client", "desktop");
  return parsed->href();
}

}  // namespace tamrix::account
