// The host parser of the WHATWG URL Standard: domains, IP addresses and opaque hosts.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "url/parse_failure.h"

namespace tamrix::url {

enum class HostKind { kDomain, kIpv4, kIpv6, kOpaque, kEmpty };

// A parsed host, kept in its serialised form, which is canonical: "example.com", "127.0.0.1",
// "[::1]", an opaque host as percent-encoded ASCII, or "" for the empty host.
struct Host {
  HostKind kind = HostKind::kEmpty;
  std::string serialized;

  friend bool operator==(const Host&, const Host&) = default;
};

// Parses the host part of a URL (UTF-8, possibly percent-encoded). `is_opaque` is true for
// non-special schemes, whose hosts are kept as opaque text instead of being treated as domains.
//
// "[...]" must hold an IPv6 address (kInvalidIpv6). An opaque host fails with
// kInvalidHostCodePoint when it holds a forbidden host code point, and may be empty. A domain is
// percent-decoded and passed through domain_to_ascii (kInvalidDomain); if it then ends in a
// number it must be an IPv4 address (kInvalidIpv4). Thread-safe.
Result<Host, ParseFailure> parse_host(std::string_view input, bool is_opaque);

}  // namespace tamrix::url
