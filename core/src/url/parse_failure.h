// ParseFailure: why a URL or one of its hosts was rejected.
#pragma once

#include <string_view>

namespace tamrix::url {

// The reasons for which the URL parser gives up. Inputs that are merely unconventional (a
// backslash for a slash, a missing "//", stray spaces in a path) are repaired, not rejected; only
// these faults end a parse.
enum class ParseFailure {
  // The input has no scheme and there is no base URL it could be resolved against (or the base
  // has an opaque path and the input is not a lone fragment).
  kMissingScheme,
  // A special URL ("https://", "http://user@", "https://:443") or a URL with user info has no
  // host.
  kHostMissing,
  // The port holds something other than ASCII digits.
  kInvalidPort,
  // The port is larger than 65535.
  kPortOutOfRange,
  // The host of a non-special URL holds a forbidden host code point (space, "#", "<", "^", ...).
  kInvalidHostCodePoint,
  // A domain failed IDNA processing, became empty, or holds a forbidden domain code point.
  kInvalidDomain,
  // A host that ends in a number is not a valid IPv4 address ("1.2.3.256", "1.2.3.4.5", "09").
  kInvalidIpv4,
  // A bracketed host is not a valid IPv6 address, or its closing bracket is missing.
  kInvalidIpv6,
  // ICU could not provide its IDNA service (its library could not be loaded, out of memory or
  // missing data), so a non-ASCII domain could not be converted.
  kIdnaUnavailable,
};

// A short English description of the failure ("invalid port"), for diagnostics and tests.
std::string_view describe(ParseFailure failure);

}  // namespace tamrix::url
