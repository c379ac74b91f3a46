// IPv4 and IPv6 addresses in URL hosts: the lenient parsers of the WHATWG URL Standard and the
// canonical serialisations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamrix::url {

using Ipv6Address = std::array<std::uint16_t, 8>;

// True when the last dot-separated label of `domain` (ignoring one trailing dot) is all decimal
// digits or "0x"/"0X" followed by hex digits: such a host must be an IPv4 address or nothing.
bool ends_in_a_number(std::string_view domain);

// Parses one to four dot-separated numbers, each decimal, octal (leading "0") or hex ("0x"), the
// last one filling the remaining bytes ("127.1" is 127.0.0.1, "0x7f000001" too). One trailing dot
// is allowed. Nothing for anything else, including a part above 255 before the last.
std::optional<std::uint32_t> parse_ipv4(std::string_view input);

// Parses the text between the brackets of an IPv6 host: hex pieces, at most one "::", and
// optionally a dotted-decimal IPv4 address in the last 32 bits. No zone identifiers.
std::optional<Ipv6Address> parse_ipv6(std::string_view input);

// "a.b.c.d" in decimal.
std::string serialize_ipv4(std::uint32_t address);

// Lower-case hex pieces without leading zeros, the first longest run of two or more zero pieces
// written as "::"; no brackets.
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace tamrix::url
