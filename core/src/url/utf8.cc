// UTF-8 repair with the WHATWG Encoding Standard's error handling.
#include "url/utf8.h"

#include <cstddef>

namespace tamrix::url {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence that starts at `at`, or 0 with `*bad_end` set to where
// the ill-formed subpart ends (the byte there, if any, starts afresh).
std::size_t sequence_length(std::string_view bytes, std::size_t at, std::size_t* bad_end) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return 1;
  std::size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    // E0 would allow overlong forms, ED would allow surrogates.
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    // F0 would allow overlong forms, F4 code points above U+10FFFF.
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    *bad_end = at + 1;
    return 0;
  }
  std::size_t next = at + 1;
  for (std::size_t seen = 0; seen < needed; ++seen, ++next) {
    if (next >= bytes.size()) {
      *bad_end = next;
      return 0;
    }
    const auto byte = static_cast<unsigned char>(bytes[next]);
    if (byte < lower || byte > upper) {
      *bad_end = next;
      return 0;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}

}  // namespace

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t bad_end = 0;
    const std::size_t length = sequence_length(bytes, at, &bad_end);
    if (length == 0) {
      out += kReplacement;
      at = bad_end;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

}  // namespace tamrix::url
