// Host parsing: brackets mean IPv6, special schemes get domains or IPv4, the rest opaque hosts.
#include "url/host.h"

#include <optional>
#include <utility>

#include "url/idna.h"
#include "url/ip_address.h"
#include "url/percent_encoding.h"

namespace tamrix::url {
namespace {

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

Result<Host, ParseFailure> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return unexpected(ParseFailure::kInvalidHostCodePoint);
    }
  }
  Host host;
  host.kind = input.empty() ? HostKind::kEmpty : HostKind::kOpaque;
  host.serialized = percent_encode(input, EncodeSet::kC0Control);
  return host;
}

}  // namespace

Result<Host, ParseFailure> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return unexpected(ParseFailure::kInvalidIpv6);
    const std::optional<Ipv6Address> address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return unexpected(ParseFailure::kInvalidIpv6);
    // Appending rather than concatenating temporaries: GCC 12 at -O3 warns falsely about
    // overlapping copies in `"[" + text + "]"`.
    std::string serialized = "[";
    serialized += serialize_ipv6(*address);
    serialized += ']';
    return Host{HostKind::kIpv6, std::move(serialized)};
  }
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return unexpected(ParseFailure::kHostMissing);

  // Percent-decoding can produce bytes that are not UTF-8; domain_to_ascii refuses those before
  // they reach ICU. Without a "%" the input is already valid UTF-8 (the parser sees to that) and
  // needs no copy.
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    domain = decoded;
  }
  Result<std::string, ParseFailure> ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return unexpected(ascii_domain.error());
  if (ends_in_a_number(*ascii_domain)) {
    const std::optional<std::uint32_t> address = parse_ipv4(*ascii_domain);
    if (!address) return unexpected(ParseFailure::kInvalidIpv4);
    return Host{HostKind::kIpv4, serialize_ipv4(*address)};
  }
  return Host{HostKind::kDomain, std::move(*ascii_domain)};
}

}  // namespace tamrix::url
