// The UTF-8 check with NEON, which every 64-bit Arm processor has: the method of the x86-64 file
// (utf8_vector_x86_64.cc), on 16 bytes at a time.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/utf8_vector.h"

namespace tamrix {
namespace {

// Each byte is checked against the three before it. The ill-formed pairs of a byte and the one
// before it are sorted into kinds by three 16-entry tables, looked up by the previous byte's
// high and low nibble and the byte's own high nibble: a pair is wrong when the three lookups
// share a kind. What pairs cannot show, a missing or extra continuation byte after a lead of
// three or four bytes, follows from the bytes two and three before. This is the method of
// Keiser and Lemire, "Validating UTF-8 in less than one instruction per byte" (2021).
constexpr std::uint8_t kTooShort = 1U << 0;   // a lead byte, or ASCII, where a continuation is due
constexpr std::uint8_t kTooLong = 1U << 1;    // a continuation after ASCII
constexpr std::uint8_t kOverlong3 = 1U << 2;  // E0 80..9F
constexpr std::uint8_t kTooLarge = 1U << 3;   // F4 90..BF
constexpr std::uint8_t kSurrogate = 1U << 4;  // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1U << 5;  // C0, C1
constexpr std::uint8_t kTooLarge1000 = 1U << 6;  // F5..FF 80..8F
constexpr std::uint8_t kOverlong4 = 1U << 6;     // F0 80..8F
constexpr std::uint8_t kTwoConts = 1U << 7;      // a continuation after a continuation
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

constexpr std::uint8_t kBeyond = kCarry | kTooLarge | kTooLarge1000;
constexpr std::uint8_t kCont8 =
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
constexpr std::uint8_t kCont9 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
constexpr std::uint8_t kContAB = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;

// By the previous byte's high nibble.
constexpr std::uint8_t kFirstHigh[16] = {kTooLong,
                                         kTooLong,
                                         kTooLong,
                                         kTooLong,
                                         kTooLong,
                                         kTooLong,
                                         kTooLong,
                                         kTooLong,
                                         kTwoConts,
                                         kTwoConts,
                                         kTwoConts,
                                         kTwoConts,
                                         kTooShort | kOverlong2,
                                         kTooShort,
                                         kTooShort | kOverlong3 | kSurrogate,
                                         kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
// By the previous byte's low nibble.
constexpr std::uint8_t kFirstLow[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                        kCarry | kOverlong2,
                                        kCarry,
                                        kCarry,
                                        kCarry | kTooLarge,
                                        kBeyond,
                                        kBeyond,
                                        kBeyond,
                                        kBeyond,
                                        kBeyond,
                                        kBeyond,
                                        kBeyond,
                                        kBeyond,
                                        kBeyond | kSurrogate,
                                        kBeyond,
                                        kBeyond};
// By the byte's own high nibble.
constexpr std::uint8_t kSecondHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kCont8,    kCont9,    kContAB,   kContAB,   kTooShort, kTooShort, kTooShort, kTooShort};
// A block that ends with the first bytes of a sequence needs the next block to complete it: a
// byte above its limit here starts a sequence longer than what is left of the block.
constexpr std::uint8_t kIncompleteLimits[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF};

struct Checker {
  uint8x16_t error;
  uint8x16_t previous;
  uint8x16_t previous_incomplete;
  uint8x16_t first_high;
  uint8x16_t first_low;
  uint8x16_t second_high;
  uint8x16_t incomplete_limits;
};

Checker make_checker() {
  Checker c;
  c.error = vdupq_n_u8(0);
  c.previous = vdupq_n_u8(0);
  c.previous_incomplete = vdupq_n_u8(0);
  c.first_high = vld1q_u8(kFirstHigh);
  c.first_low = vld1q_u8(kFirstLow);
  c.second_high = vld1q_u8(kSecondHigh);
  c.incomplete_limits = vld1q_u8(kIncompleteLimits);
  return c;
}

void check(Checker& c, uint8x16_t block) {
  if (vmaxvq_u8(block) < 0x80U) {
    // All ASCII: only a sequence left open by the previous block can be wrong here.
    c.error = vorrq_u8(c.error, c.previous_incomplete);
    c.previous = block;
    c.previous_incomplete = vdupq_n_u8(0);
    return;
  }
  // The block's bytes shifted by one, two and three, the first taken from the previous block.
  const uint8x16_t prev1 = vextq_u8(c.previous, block, 16 - 1);
  const uint8x16_t prev2 = vextq_u8(c.previous, block, 16 - 2);
  const uint8x16_t prev3 = vextq_u8(c.previous, block, 16 - 3);
  const uint8x16_t special =
      vandq_u8(vandq_u8(vqtbl1q_u8(c.first_high, vshrq_n_u8(prev1, 4)),
                        vqtbl1q_u8(c.first_low, vandq_u8(prev1, vdupq_n_u8(0x0F)))),
               vqtbl1q_u8(c.second_high, vshrq_n_u8(block, 4)));
  const uint8x16_t third = vqsubq_u8(prev2, vdupq_n_u8(0xE0 - 0x80));
  const uint8x16_t fourth = vqsubq_u8(prev3, vdupq_n_u8(0xF0 - 0x80));
  const uint8x16_t must_continue = vandq_u8(vorrq_u8(third, fourth), vdupq_n_u8(0x80));
  c.error = vorrq_u8(c.error, veorq_u8(must_continue, special));
  c.previous = block;
  c.previous_incomplete = vqsubq_u8(block, c.incomplete_limits);
}

}  // namespace

bool has_vector_utf8() { return true; }

bool is_valid_utf8_vector(std::string_view bytes) {
  Checker c = make_checker();
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::uint8_t* const end = p + bytes.size();
  for (; end - p >= 16; p += 16) check(c, vld1q_u8(p));
  if (p != end) {
    // The rest, padded with ASCII zeros, which complete nothing and end nothing.
    std::uint8_t last[16] = {};
    std::memcpy(last, p, static_cast<std::size_t>(end - p));
    check(c, vld1q_u8(last));
  }
  return vmaxvq_u8(vorrq_u8(c.error, c.previous_incomplete)) == 0;
}

std::vector<VectorUtf8Check> vector_utf8_checks() { return {{"NEON", is_valid_utf8_vector}}; }

}  // namespace tamrix
