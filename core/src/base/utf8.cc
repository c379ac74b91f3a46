// UTF-8 validation with an ASCII fast path, and the White_Space test.
#include "base/utf8.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tamrix {
namespace {

// Request lines are mostly ASCII, so eight or sixteen bytes at a time are checked for a set high
// bit before falling back to decoding sequences one by one.
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The index, in memory order, of the first byte of `high` (a word loaded from memory, masked
// to the bytes' high bits, not zero) that has its high bit set.
std::ptrdiff_t first_set_byte(std::uint64_t high) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::countr_zero(high) / 8;
  } else {
    return std::countl_zero(high) / 8;
  }
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// Decodes the sequence at `p` (valid UTF-8, at least one byte) and advances past it.
char32_t decode(const unsigned char*& p) {
  const unsigned char lead = *p;
  if (lead < 0x80U) {
    ++p;
    return lead;
  }
  if (lead < 0xE0U) {
    const char32_t c = (char32_t{lead & 0x1FU} << 6) | (p[1] & 0x3FU);
    p += 2;
    return c;
  }
  if (lead < 0xF0U) {
    const char32_t c =
        (char32_t{lead & 0x0FU} << 12) | (char32_t{p[1] & 0x3FU} << 6) | (p[2] & 0x3FU);
    p += 3;
    return c;
  }
  const char32_t c = (char32_t{lead & 0x07U} << 18) | (char32_t{p[1] & 0x3FU} << 12) |
                     (char32_t{p[2] & 0x3FU} << 6) | (p[3] & 0x3FU);
  p += 4;
  return c;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  while (p != end) {
    // Two words at a time through runs of ASCII, which are usually longer than one word.
    if (end - p >= 16) {
      std::uint64_t words[2];
      std::memcpy(words, p, sizeof words);
      if (((words[0] | words[1]) & kHighBits) == 0) {
        p += 16;
        continue;
      }
    }
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      const std::uint64_t high = word & kHighBits;
      if (high == 0) {
        p += 8;
        continue;
      }
      // Straight to the first byte with its high bit set: stepping through the ASCII bytes
      // before it one at a time, with the word test failing again at each, was most of the cost
      // on text where such bytes come every few dozen characters.
      p += first_set_byte(high);
    }
    const unsigned char lead = *p;
    if (lead < 0x80U) {
      ++p;
      continue;
    }
    // Two-byte sequences, the most frequent kind in European text, have no second-byte limits.
    if (static_cast<unsigned char>(lead - 0xC2U) <= 0xDFU - 0xC2U) {
      if (end - p < 2 || !is_continuation(p[1])) {
        return false;
      }
      p += 2;
      continue;
    }
    // The second byte's range depends on the lead byte: that is where overlong forms (E0, F0),
    // surrogates (ED) and code points past U+10FFFF (F4) are excluded.
    std::ptrdiff_t length;
    unsigned char second_min = 0x80U;
    unsigned char second_max = 0xBFU;
    if (lead >= 0xE0U && lead <= 0xEFU) {
      length = 3;
      if (lead == 0xE0U) {
        second_min = 0xA0U;
      } else if (lead == 0xEDU) {
        second_max = 0x9FU;
      }
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
      length = 4;
      if (lead == 0xF0U) {
        second_min = 0x90U;
      } else if (lead == 0xF4U) {
        second_max = 0x8FU;
      }
    } else {
      return false;
    }
    if (end - p < length || p[1] < second_min || p[1] > second_max) {
      return false;
    }
    for (std::ptrdiff_t i = 2; i < length; ++i) {
      if (!is_continuation(p[i])) {
        return false;
      }
    }
    p += length;
  }
  return true;
}

bool is_blank(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  while (p != end) {
    if (!is_white_space(decode(p))) {
      return false;
    }
  }
  return true;
}

}  // namespace tamrix
