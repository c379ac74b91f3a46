// Tests of IPv4 and IPv6 address parsing and serialisation.
#include "url/ip_address.h"

#include <gtest/gtest.h>

namespace tamrix::url {
namespace {

// Accepted rows go through parse_ipv4 and then serialize_ipv4, so every spelling of an address is
// compared as one dotted-decimal text, and a failing row may come from either function.
TEST(Ipv4, ParsesEveryNumberFormAndRejectsOutOfRangeParts) {
  struct Case {
    const char* input;
    const char* expected;  // nullptr: not an IPv4 address
  };
  // The last number's limit depends on how many parts precede it: in "1.2.65535" two bytes remain,
  // so it must stay below 1 << 16, and 65536 fails. "09" fails because its leading zero selects
  // octal, while "0x" has no digits left after the prefix and yields 0.
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"0x7f.1", "127.0.0.1"},
      {"0x7F000001", "127.0.0.1"},
      {"017700000001", "127.0.0.1"},
      {"127.1", "127.0.0.1"},
      {"127.0.1", "127.0.0.1"},
      {"1.2.3.4.", "1.2.3.4"},
      {"0", "0.0.0.0"},
      {"0x", "0.0.0.0"},
      {"0X.0x.0.0", "0.0.0.0"},
      {"4294967295", "255.255.255.255"},
      {"0xffffffff", "255.255.255.255"},
      {"1.2.65535", "1.2.255.255"},
      {"4294967296", nullptr},
      {"1.2.3.256", nullptr},
      {"256.1.1.1", nullptr},
      {"1.2.65536", nullptr},
      {"1.2.3.4.5", nullptr},
      {"09", nullptr},
      {"0x1g", nullptr},
      {"1..2", nullptr},
      {"1.2.3.4..", nullptr},
      // Arbitrarily long numbers must fail, not wrap around.
      {"0x100000000000000000000000001", nullptr},
      {"1.2.3.99999999999999999999999999", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::uint32_t> address = parse_ipv4(c.input);
    if (c.expected == nullptr) {
      EXPECT_FALSE(address.has_value()) << c.input;
    } else {
      // ASSERT leaves the test on failure, so the empty optional is not dereferenced below; later
      // rows then do not run.
      ASSERT_TRUE(address.has_value()) << c.input;
      EXPECT_EQ(serialize_ipv4(*address), c.expected) << c.input;
    }
  }
}

TEST(Ipv4, EndsInANumberLooksOnlyAtTheLastLabel) {
  // "example.09" counts as a number because all-digit labels pass even when they are bad octal;
  // parse_host then rejects such a host. "foo.1.." loses just one dot, which leaves an empty last
  // label.
  const std::pair<const char*, bool> cases[] = {
      {"example.com", false}, {"1.2.3.4", true},    {"example.255", true}, {"example.0x", true},
      {"example.0xg", false}, {"example.09", true}, {"foo.1.", true},      {"foo.1..", false},
      {"1.foo", false},       {"0x.", true},        {".", false},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(ends_in_a_number(input), expected) << input;
  }
}

TEST(Ipv6, ParsesCompressionAndEmbeddedIpv4AndSerialisesCanonically) {
  struct Case {
    const char* input;
    const char* expected;  // nullptr: not an IPv6 address
  };
  const Case cases[] = {
      {"::1", "::1"},
      {"0:0::1", "::1"},
      {"::", "::"},
      {"1::", "1::"},
      {"1:0:0:0:0:0:0:0", "1::"},
      {"2001:DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"0:f:0:0:f:f:0:0", "0:f::f:f:0:0"},
      {"1:0:1:0:1:0:1:0", "1:0:1:0:1:0:1:0"},
      {"::ffff:127.0.0.1", "::ffff:7f00:1"},
      {"::127.0.0.1", "::7f00:1"},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
      {"0001:0002::0003", "1:2::3"},
      {":1", nullptr},
      {"1:", nullptr},
      {"1:2:3", nullptr},
      {"1::1::1", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"1:2:3:4:5:6:7::8", nullptr},
      {"12345::", nullptr},
      {"1:2:3!:4", nullptr},
      {"::1%eth0", nullptr},
      {"1:1:1:1:1:1:1:127.0.0.1", nullptr},
      {"ffff::.0.0.1", nullptr},
      {"ffff::127.0.0", nullptr},
      {"ffff::127.00.0.1", nullptr},
      {"ffff::127.0.0.4000", nullptr},
      {"ffff::127.0.0.1.2", nullptr},
      {"ffff::127.0xyz", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<Ipv6Address> address = parse_ipv6(c.input);
    if (c.expected == nullptr) {
      EXPECT_FALSE(address.has_value()) << c.input;
    } else {
      ASSERT_TRUE(address.has_value()) << c.input;
      // Comparing text also checks the choice of run: of two equal zero runs the first is
      // shortened, and a lone zero stays "0".
      EXPECT_EQ(serialize_ipv6(*address), c.expected) << c.input;
    }
  }
}

}  // namespace
}  // namespace tamrix::url
