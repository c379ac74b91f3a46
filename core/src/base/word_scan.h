// Eight bytes at a time: tests on a 64-bit word that flag the bytes a scan stops at.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tamrix::word_scan {

// Each test flags a byte of the word by setting its high bit in the result; the other bits are
// clear. The tests built on subtraction (equal_to, below) may also flag bytes more significant
// than a truly flagged one, through the borrow, but never flag any without one: the result is
// zero exactly when no byte matches, and its least significant flag is always a true match.

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The eight bytes at `p`, in the machine's byte order; `p` needs no alignment.
inline std::uint64_t load(const void* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Bytes with their high bit set (128 and above). Exact: nothing else is flagged.
constexpr std::uint64_t high(std::uint64_t word) { return word & kHighBits; }

// Bytes equal to `byte`.
constexpr std::uint64_t equal_to(std::uint64_t word, unsigned char byte) {
  const std::uint64_t zero_where_equal = word ^ (kOnes * byte);
  return (zero_where_equal - kOnes) & ~zero_where_equal & kHighBits;
}

// Bytes below `limit`, which must be at most 128.
constexpr std::uint64_t below(std::uint64_t word, unsigned char limit) {
  return (word - kOnes * limit) & ~word & kHighBits;
}

// Bytes that are not ASCII digits. Exact: each byte is tested on its own low seven bits, where
// the additions cannot carry into the next byte.
constexpr std::uint64_t not_digit(std::uint64_t word) {
  const std::uint64_t low = word & ~kHighBits;
  const std::uint64_t at_least_zero = (low + kOnes * (0x80 - '0')) & kHighBits;
  const std::uint64_t above_nine = (low + kOnes * (0x80 - '9' - 1)) & kHighBits;
  return high(word) | (~at_least_zero & kHighBits) | above_nine;
}

// The index, in memory order, of the first flagged byte of `flags` (not zero), for a word read
// with load(). On little-endian machines the least significant flag comes first in memory, so
// the answer is always right; on big-endian ones it is right only for exact tests (high), since
// a borrow's false flags there sit at lower addresses than the true match.
constexpr std::ptrdiff_t first_flagged(std::uint64_t flags) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::countr_zero(flags) / 8;
  } else {
    return std::countl_zero(flags) / 8;
  }
}

// Whether first_flagged() is right for the subtraction tests on this machine.
inline constexpr bool kFirstFlaggedIsExact = std::endian::native == std::endian::little;

}  // namespace tamrix::word_scan
