// The UTF-8 check with AVX2 or AVX-512: classifying each byte with the one before it by table
// lookups.
#include <immintrin.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "base/utf8_vector.h"

namespace tamrix {
namespace {

// Each byte is checked against the three before it. The ill-formed pairs of a byte and the one
// before it are sorted into kinds by three 16-entry tables, looked up by the previous byte's
// high and low nibble and the byte's own high nibble: a pair is wrong when the three lookups
// share a kind. What pairs cannot show, a missing or extra continuation byte after a lead of
// three or four bytes, follows from the bytes two and three before. This is the method of
// Keiser and Lemire, "Validating UTF-8 in less than one instruction per byte" (2021).
constexpr char kTooShort = 1 << 0;      // a lead byte, or ASCII, where a continuation is due
constexpr char kTooLong = 1 << 1;       // a continuation after ASCII
constexpr char kOverlong3 = 1 << 2;     // E0 80..9F
constexpr char kTooLarge = 1 << 3;      // F4 90..BF
constexpr char kSurrogate = 1 << 4;     // ED A0..BF
constexpr char kOverlong2 = 1 << 5;     // C0, C1
constexpr char kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
constexpr char kOverlong4 = 1 << 6;     // F0 80..8F
constexpr char kTwoConts = static_cast<char>(1 << 7);  // a continuation after a continuation
constexpr char kCarry = kTooShort | kTooLong | kTwoConts;

__attribute__((target("avx2"))) __m256i table(char t0, char t1, char t2, char t3, char t4, char t5,
                                              char t6, char t7, char t8, char t9, char t10,
                                              char t11, char t12, char t13, char t14, char t15) {
  return _mm256_setr_epi8(t0, t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t0,
                          t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15);
}

struct Checker {
  __m256i error;
  __m256i previous;
  __m256i previous_incomplete;
  __m256i first_high;
  __m256i first_low;
  __m256i second_high;
  __m256i low_nibble;
  __m256i incomplete_limits;
};

__attribute__((target("avx2"))) Checker make_checker() {
  Checker c;
  c.error = _mm256_setzero_si256();
  c.previous = _mm256_setzero_si256();
  c.previous_incomplete = _mm256_setzero_si256();
  c.first_high = table(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                       kTooLong, kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2,
                       kTooShort, kTooShort | kOverlong3 | kSurrogate,
                       kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
  constexpr char kBeyond = kCarry | kTooLarge | kTooLarge1000;
  c.first_low = table(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry,
                      kCarry, kCarry | kTooLarge, kBeyond, kBeyond, kBeyond, kBeyond, kBeyond,
                      kBeyond, kBeyond, kBeyond, kBeyond | kSurrogate, kBeyond, kBeyond);
  constexpr char kCont8 =
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
  constexpr char kCont9 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
  constexpr char kContAB = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;
  c.second_high =
      table(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
            kCont8, kCont9, kContAB, kContAB, kTooShort, kTooShort, kTooShort, kTooShort);
  c.low_nibble = _mm256_set1_epi8(0x0F);
  // A block that ends with the first bytes of a sequence needs the next block to complete it.
  const char f = static_cast<char>(0xFF);
  c.incomplete_limits = _mm256_setr_epi8(f, f, f, f, f, f, f, f, f, f, f, f, f, f, f, f, f, f, f, f,
                                         f, f, f, f, f, f, f, f, f, static_cast<char>(0xEF),
                                         static_cast<char>(0xDF), static_cast<char>(0xBF));
  return c;
}

// The block's bytes shifted by n, the first n taken from the end of the previous block.
template <int N>
__attribute__((target("avx2"))) __m256i before(__m256i block, __m256i previous) {
  return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(previous, block, 0x21), 16 - N);
}

// Every block takes the whole check, ASCII or not. A shortcut for blocks of ASCII only was a
// branch that text with a non-ASCII letter every few dozen bytes (names, paths, prose in most
// languages) mispredicted on every other block: without it the check runs about three times as
// fast on such text, and takes a few instructions more per block of plain ASCII. The check is
// inlined into its loop, so the checker's vectors stay in registers.
__attribute__((target("avx2"), always_inline)) inline void check(Checker& c, __m256i block) {
  const __m256i prev1 = before<1>(block, c.previous);
  const __m256i high1 = _mm256_and_si256(_mm256_srli_epi16(prev1, 4), c.low_nibble);
  const __m256i low1 = _mm256_and_si256(prev1, c.low_nibble);
  const __m256i high2 = _mm256_and_si256(_mm256_srli_epi16(block, 4), c.low_nibble);
  const __m256i special =
      _mm256_and_si256(_mm256_and_si256(_mm256_shuffle_epi8(c.first_high, high1),
                                        _mm256_shuffle_epi8(c.first_low, low1)),
                       _mm256_shuffle_epi8(c.second_high, high2));
  const __m256i prev2 = before<2>(block, c.previous);
  const __m256i prev3 = before<3>(block, c.previous);
  const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m256i must_continue =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  c.error = _mm256_or_si256(c.error, _mm256_xor_si256(must_continue, special));
  c.previous = block;
  c.previous_incomplete = _mm256_subs_epu8(block, c.incomplete_limits);
}

__attribute__((target("avx2"))) bool check_all(std::string_view bytes) {
  Checker c = make_checker();
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  for (; end - p >= 32; p += 32) {
    check(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  if (p != end) {
    // The rest, padded with ASCII zeros, which complete nothing and end nothing.
    alignas(32) char last[32] = {};
    std::memcpy(last, p, static_cast<std::size_t>(end - p));
    check(c, _mm256_load_si256(reinterpret_cast<const __m256i*>(last)));
  }
  const __m256i error = _mm256_or_si256(c.error, c.previous_incomplete);
  return _mm256_testz_si256(error, error) != 0;
}

// The same check with AVX-512 (its byte instructions, AVX512BW), on 64 bytes at a time: the
// tables are repeated in each 128-bit lane, as the byte shuffle looks up within lanes.
__attribute__((target("avx512f,avx512bw"))) __m512i table512(__m256i table) {
  // Through memory rather than a broadcast, whose header GCC 12 warns about.
  alignas(64) char twice[64];
  _mm256_store_si256(reinterpret_cast<__m256i*>(twice), table);
  _mm256_store_si256(reinterpret_cast<__m256i*>(twice + 32), table);
  return _mm512_load_si512(twice);
}

struct Checker512 {
  __m512i error;
  __m512i previous;
  __m512i previous_incomplete;
  __m512i first_high;
  __m512i first_low;
  __m512i second_high;
  __m512i low_nibble;
  __m512i incomplete_limits;
  __m512i lanes_before;
};

__attribute__((target("avx512f,avx512bw"))) Checker512 make_checker512() {
  const Checker narrow = make_checker();
  Checker512 c;
  c.error = _mm512_setzero_si512();
  c.previous = _mm512_setzero_si512();
  c.previous_incomplete = _mm512_setzero_si512();
  c.first_high = table512(narrow.first_high);
  c.first_low = table512(narrow.first_low);
  c.second_high = table512(narrow.second_high);
  c.low_nibble = _mm512_set1_epi8(0x0F);
  // The last three bytes of a block, as in the 32-byte form: all others may be anything.
  alignas(64) unsigned char limits[64];
  std::memset(limits, 0xFF, sizeof limits);
  limits[61] = 0xEF;
  limits[62] = 0xDF;
  limits[63] = 0xBF;
  c.incomplete_limits = _mm512_load_si512(limits);
  // For each 128-bit lane of a block, the lane before it: the previous block's last lane, then
  // the block's first three (64-bit halves 6 and 7 of the previous block, 0 to 5 of this one).
  c.lanes_before = _mm512_setr_epi64(6, 7, 8, 9, 10, 11, 12, 13);
  return c;
}

template <int N>
__attribute__((target("avx512f,avx512bw"))) __m512i before512(const Checker512& c, __m512i block) {
  const __m512i lanes = _mm512_permutex2var_epi64(c.previous, c.lanes_before, block);
  return _mm512_alignr_epi8(block, lanes, 16 - N);
}

// The whole check on every block, as check() does.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void check512(Checker512& c,
                                                                                __m512i block) {
  const __m512i prev1 = before512<1>(c, block);
  const __m512i high1 = _mm512_and_si512(_mm512_srli_epi16(prev1, 4), c.low_nibble);
  const __m512i low1 = _mm512_and_si512(prev1, c.low_nibble);
  const __m512i high2 = _mm512_and_si512(_mm512_srli_epi16(block, 4), c.low_nibble);
  const __m512i special =
      _mm512_and_si512(_mm512_and_si512(_mm512_shuffle_epi8(c.first_high, high1),
                                        _mm512_shuffle_epi8(c.first_low, low1)),
                       _mm512_shuffle_epi8(c.second_high, high2));
  const __m512i prev2 = before512<2>(c, block);
  const __m512i prev3 = before512<3>(c, block);
  const __m512i third = _mm512_subs_epu8(prev2, _mm512_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m512i fourth = _mm512_subs_epu8(prev3, _mm512_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m512i must_continue =
      _mm512_and_si512(_mm512_or_si512(third, fourth), _mm512_set1_epi8(static_cast<char>(0x80)));
  c.error = _mm512_or_si512(c.error, _mm512_xor_si512(must_continue, special));
  c.previous = block;
  c.previous_incomplete = _mm512_subs_epu8(block, c.incomplete_limits);
}

__attribute__((target("avx512f,avx512bw"))) bool check_all512(std::string_view bytes) {
  Checker512 c = make_checker512();
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  for (; end - p >= 64; p += 64) {
    check512(c, _mm512_loadu_si512(p));
  }
  if (p != end) {
    // The rest, padded with ASCII zeros, which complete nothing and end nothing. A masked load
    // reads only the bytes that are there.
    const __mmask64 present = (__mmask64{1} << static_cast<unsigned>(end - p)) - 1;
    check512(c, _mm512_maskz_loadu_epi8(present, p));
  }
  const __m512i error = _mm512_or_si512(c.error, c.previous_incomplete);
  return _mm512_test_epi8_mask(error, error) == 0;
}

// The widest check this processor has.
using Check = bool (*)(std::string_view);
Check widest_check() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw") != 0) return check_all512;
  return check_all;
}

}  // namespace

bool has_vector_utf8() { return __builtin_cpu_supports("avx2") != 0; }

bool is_valid_utf8_vector(std::string_view bytes) {
  // Chosen once, on first use.
  static const Check widest = widest_check();
  return widest(bytes);
}

std::vector<VectorUtf8Check> vector_utf8_checks() {
  std::vector<VectorUtf8Check> checks;
  if (__builtin_cpu_supports("avx2") != 0) checks.push_back({"AVX2", check_all});
  if (__builtin_cpu_supports("avx512bw") != 0) checks.push_back({"AVX-512", check_all512});
  return checks;
}

}  // namespace tamrix
