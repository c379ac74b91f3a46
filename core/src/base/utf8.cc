// UTF-8 validation with an ASCII fast path, encoding, repair, and the White_Space test.
#include "base/utf8.h"

#include <cstddef>
#include <cstdint>

#include "base/utf8_vector.h"
#include "base/word_scan.h"

namespace tamrix {
namespace {

// Below this length the byte-wise check is as fast as the vector one.
constexpr std::size_t kVectorBytes = 64;

// The replacement character, U+FFFD.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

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

// Request lines are mostly ASCII, so eight or sixteen bytes at a time are checked for a set high
// bit before falling back to checking sequences one by one. Text long enough goes to the vector
// check where the machine has one: it is several times faster on text with non-ASCII characters
// every few dozen bytes, where the stops of the byte-wise check cost most.
bool is_valid_utf8(std::string_view bytes) {
  if (bytes.size() >= kVectorBytes && has_vector_utf8()) return is_valid_utf8_vector(bytes);
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p != end) {
    // Two words at a time through runs of ASCII, which are usually longer than one word.
    if (end - p >= 16) {
      if (word_scan::high(word_scan::load(p) | word_scan::load(p + 8)) == 0) {
        p += 16;
        continue;
      }
    }
    if (end - p >= 8) {
      const std::uint64_t high = word_scan::high(word_scan::load(p));
      if (high == 0) {
        p += 8;
        continue;
      }
      // Straight to the first byte with its high bit set: stepping through the ASCII bytes
      // before it one at a time, with the word test failing again at each, was most of the cost
      // on text where such bytes come every few dozen characters.
      p += word_scan::first_flagged(high);
    }
    if (static_cast<unsigned char>(*p) < 0x80U) {
      ++p;
      continue;
    }
    const Utf8Sequence sequence =
        utf8_sequence_at(std::string_view(p, static_cast<std::size_t>(end - p)));
    if (sequence.length == 0) return false;
    p += sequence.length;
  }
  return true;
}

void append_utf8(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    const char bytes[] = {static_cast<char>(0xC0 | (code_point >> 6)),
                          static_cast<char>(0x80 | (code_point & 0x3F))};
    out.append(bytes, sizeof bytes);
  } else if (code_point < 0x10000) {
    const char bytes[] = {static_cast<char>(0xE0 | (code_point >> 12)),
                          static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (code_point & 0x3F))};
    out.append(bytes, sizeof bytes);
  } else {
    const char bytes[] = {static_cast<char>(0xF0 | (code_point >> 18)),
                          static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)),
                          static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (code_point & 0x3F))};
    out.append(bytes, sizeof bytes);
  }
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_replacing_invalid_utf8(bytes, out);
  return out;
}

void append_replacing_invalid_utf8(std::string_view bytes, std::string& out) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const Utf8Sequence sequence = utf8_sequence_at(bytes.substr(at));
    if (sequence.length == 0) {
      out += kReplacement;
      // The byte that cut the sequence short starts afresh.
      at += sequence.first_bad == 0 ? 1 : sequence.first_bad;
    } else {
      out.append(bytes.substr(at, sequence.length));
      at += sequence.length;
    }
  }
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
