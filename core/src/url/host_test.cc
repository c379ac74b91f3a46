// Tests of the host parser: domains, IP addresses and opaque hosts, and why a host is rejected.
#include "url/host.h"

#include <gtest/gtest.h>

namespace tamrix::url {
namespace {

// Runs parse_host over two tables, one of hosts that must parse and one of hosts that must fail.
// Several inputs appear with is_opaque both false and true, which shows that the flag decides
// between domain or IPv4 handling and opaque text, while brackets mean IPv6 under either value.
// Parsed rows compare kind and serialised form; rejected rows compare the exact ParseFailure.
TEST(HostParser, TellsDomainsAddressesAndOpaqueHostsApart) {
  struct Case {
    const char* input;
    bool is_opaque;
    HostKind kind;
    const char* serialized;
  };
  // "%30" decodes to "0" before the number check, so it becomes 0.0.0.0. In "0x7f.1" the hex part
  // is the first byte and the 1 fills the other three. The control byte 0x01 is not forbidden in
  // an opaque host, so it is percent-encoded instead of rejected.
  const Case cases[] = {
      {"EXAMPLE.COM", false, HostKind::kDomain, "example.com"},
      {"EXAMPLE.COM", true, HostKind::kOpaque, "EXAMPLE.COM"},
      {"example%2Ecom", false, HostKind::kDomain, "example.com"},
      {"example%2Ecom", true, HostKind::kOpaque, "example%2Ecom"},
      {"fa\xC3\x9F.example", false, HostKind::kDomain, "xn--fa-hia.example"},
      {"fa\xC3\x9F.example", true, HostKind::kOpaque, "fa%C3%9F.example"},
      {"0", false, HostKind::kIpv4, "0.0.0.0"},
      {"0", true, HostKind::kOpaque, "0"},
      {"%30", false, HostKind::kIpv4, "0.0.0.0"},
      {"0x7f.1", false, HostKind::kIpv4, "127.0.0.1"},
      // Full-width digits become ASCII digits first, and then make an address.
      {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1", false, HostKind::kIpv4, "127.0.0.1"},
      {"[0:0::1]", false, HostKind::kIpv6, "[::1]"},
      {"[0:0::1]", true, HostKind::kIpv6, "[::1]"},
      {"", true, HostKind::kEmpty, ""},
      {"a\x01"
       "b",
       true, HostKind::kOpaque, "a%01b"},
  };
  for (const Case& c : cases) {
    const Result<Host, ParseFailure> host = parse_host(c.input, c.is_opaque);
    // Ends the test at the first host that fails to parse, since the lines below read through the
    // result.
    ASSERT_TRUE(host.has_value()) << c.input << " opaque=" << c.is_opaque;
    EXPECT_EQ(host->kind, c.kind) << c.input << " opaque=" << c.is_opaque;
    EXPECT_EQ(host->serialized, c.serialized) << c.input << " opaque=" << c.is_opaque;
  }
}

TEST(HostParser, ReportsWhyAHostIsRejected) {
  struct Case {
    const char* input;
    bool is_opaque;
    ParseFailure failure;
  };
  // Brackets are matched before any decoding, so "%5D" does not close one and "%31" is not a
  // digit. "09" must be an address because it is all digits, yet 9 is no octal digit.
  const Case cases[] = {
      {"[0:0::1%5D", false, ParseFailure::kInvalidIpv6},
      {"[0:0::%31]", false, ParseFailure::kInvalidIpv6},
      {"[::1", true, ParseFailure::kInvalidIpv6},
      {"[www.example.com]", false, ParseFailure::kInvalidIpv6},
      {"09", false, ParseFailure::kInvalidIpv4},
      {"example.255", false, ParseFailure::kInvalidIpv4},
      {"1.2.3.256", false, ParseFailure::kInvalidIpv4},
      {"example^example", false, ParseFailure::kInvalidDomain},
      {"exa%23mple.org", false, ParseFailure::kInvalidDomain},
      {"exa mple.com", false, ParseFailure::kInvalidDomain},
      // %FF decodes to a byte that is not UTF-8, which can never be a domain.
      {"a%FFb", false, ParseFailure::kInvalidDomain},
      {"exa[mple.org", true, ParseFailure::kInvalidHostCodePoint},
      {"exa mple", true, ParseFailure::kInvalidHostCodePoint},
      {"a|b", true, ParseFailure::kInvalidHostCodePoint},
  };
  for (const Case& c : cases) {
    const Result<Host, ParseFailure> host = parse_host(c.input, c.is_opaque);
    ASSERT_FALSE(host.has_value()) << c.input;
    EXPECT_EQ(host.error(), c.failure) << c.input << ": " << describe(host.error());
  }
}

}  // namespace
}  // namespace tamrix::url
