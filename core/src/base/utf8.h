// UTF-8: validation, the sequence at a position, encoding, repair to U+FFFD, and the Unicode
// White_Space test on UTF-8 text. The one home of these rules in tamrix-core.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamrix {

// What the UTF-8 sequence at the start of some bytes is; see utf8_sequence_at().
struct Utf8Sequence {
  // The length of the well-formed sequence, 1 to 4; 0 when it is ill-formed.
  std::size_t length = 0;
  // When ill-formed, the offset of its first bad byte: 0 when the lead byte can start no
  // sequence, else the first byte that cannot continue it, or the size of the bytes when they end
  // inside it. The bytes before it (at least one) are the maximal ill-formed subpart.
  std::size_t first_bad = 0;
};

// The sequence that starts `bytes`, which must not be empty. Well-formed means no overlong form,
// no surrogate (U+D800..U+DFFF), nothing above U+10FFFF. Inline, since it is the slow path of
// scans that must stay fast on the common bytes before it.
inline Utf8Sequence utf8_sequence_at(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80U) return {1, 0};
  std::size_t length = 0;
  // The second byte's range depends on the lead byte: that is where overlong forms (E0, F0),
  // surrogates (ED) and code points past U+10FFFF (F4) are excluded.
  unsigned char lower = 0x80U;
  unsigned char upper = 0xBFU;
  if (lead >= 0xC2U && lead <= 0xDFU) {
    length = 2;
  } else if (lead >= 0xE0U && lead <= 0xEFU) {
    length = 3;
    if (lead == 0xE0U) lower = 0xA0U;
    if (lead == 0xEDU) upper = 0x9FU;
  } else if (lead >= 0xF0U && lead <= 0xF4U) {
    length = 4;
    if (lead == 0xF0U) lower = 0x90U;
    if (lead == 0xF4U) upper = 0x8FU;
  } else {
    return {0, 0};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return {0, i};
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < lower || byte > upper) return {0, i};
    lower = 0x80U;
    upper = 0xBFU;
  }
  return {length, 0};
}

// True when `bytes` is well-formed UTF-8: every sequence is, and none is cut short at the end.
bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of `code_point`, which must be at most U+10FFFF, to `out`.
void append_utf8(char32_t code_point, std::string& out);

// A copy of `bytes` in which every maximal ill-formed subpart is replaced by one U+FFFD, as the
// UTF-8 decoder of the WHATWG Encoding Standard does. Valid input comes back unchanged.
std::string replace_invalid_utf8(std::string_view bytes);
// Appends that copy to `out` instead. It is never longer than three times `bytes`.
void append_replacing_invalid_utf8(std::string_view bytes, std::string& out);

// True when `text`, which must be valid UTF-8, holds only characters with the Unicode White_Space
// property (tab, LF, VT, FF, CR, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000), or nothing at all.
bool is_blank(std::string_view text);

}  // namespace tamrix
