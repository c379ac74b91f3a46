// Descriptions of URL parse failures.
#include "url/parse_failure.h"

namespace tamrix::url {

std::string_view describe(ParseFailure failure) {
  switch (failure) {
    case ParseFailure::kMissingScheme:
      return "missing scheme and no usable base URL";
    case ParseFailure::kHostMissing:
      return "missing host";
    case ParseFailure::kInvalidPort:
      return "invalid port";
    case ParseFailure::kPortOutOfRange:
      return "port out of range";
    case ParseFailure::kInvalidHostCodePoint:
      return "forbidden code point in host";
    case ParseFailure::kInvalidDomain:
      return "invalid domain";
    case ParseFailure::kInvalidIpv4:
      return "invalid IPv4 address";
    case ParseFailure::kInvalidIpv6:
      return "invalid IPv6 address";
    case ParseFailure::kIdnaUnavailable:
      return "IDNA processing unavailable";
  }
  return "unknown failure";
}

}  // namespace tamrix::url
