// Percent-encode sets as a table of bit masks, one bit per set for each ASCII byte.
#include "url/percent_encoding.h"

#include <array>
#include <cstdint>

#include "base/ascii.h"

namespace tamrix::url {
namespace {

// Builds a table at compile time that holds, for each ASCII byte, one bit per encode set, and
// encodes text by looking its bytes up there. percent_encode wraps append_percent_encoded, which
// asks in_encode_set about each byte; decoding does not use the table. The eight sets fill the
// eight bits of an entry exactly, so a ninth enumerator would shift out of the mask and match no
// ASCII byte unless the entry type grows.
constexpr std::uint8_t bit(EncodeSet set) {
  return static_cast<std::uint8_t>(1U << static_cast<unsigned>(set));
}

// Each set is built from the one it extends, as the standard defines them, so a byte added to a
// smaller set is in every larger one.
constexpr std::array<std::uint8_t, 128> make_table() {
  std::array<std::uint8_t, 128> table{};
  const auto add = [&table](std::string_view bytes, EncodeSet set) {
    for (char c : bytes) table[static_cast<unsigned char>(c)] |= bit(set);
  };
  // Copies membership as it stands at the time of the call, so `from` must be complete before it
  // is extended; bytes added to it later do not reach `to`.
  const auto extend = [&table](EncodeSet from, EncodeSet to) {
    for (auto& entry : table) {
      if ((entry & bit(from)) != 0) entry |= bit(to);
    }
  };
  for (std::size_t i = 0; i < 0x20; ++i) table[i] |= bit(EncodeSet::kC0Control);
  table[0x7F] |= bit(EncodeSet::kC0Control);

  extend(EncodeSet::kC0Control, EncodeSet::kFragment);
  add(" \"<>`", EncodeSet::kFragment);
  extend(EncodeSet::kC0Control, EncodeSet::kQuery);
  add(" \"#<>", EncodeSet::kQuery);
  extend(EncodeSet::kQuery, EncodeSet::kSpecialQuery);
  add("'", EncodeSet::kSpecialQuery);
  extend(EncodeSet::kQuery, EncodeSet::kPath);
  add("?^`{}", EncodeSet::kPath);
  extend(EncodeSet::kPath, EncodeSet::kUserinfo);
  add("/:;=@[\\]|", EncodeSet::kUserinfo);
  extend(EncodeSet::kUserinfo, EncodeSet::kComponent);
  add("$%&+,", EncodeSet::kComponent);
  extend(EncodeSet::kComponent, EncodeSet::kFormUrlencoded);
  // "'" is added again because only kSpecialQuery has gained it so far, and kPath and its
  // successors grow from kQuery instead.
  add("!'()~", EncodeSet::kFormUrlencoded);
  return table;
}

constexpr std::array<std::uint8_t, 128> kEncodeTable = make_table();

bool in_encode_set(unsigned char byte, EncodeSet set) {
  // The range test comes first because it also keeps the index inside the 128 entries.
  return byte >= 0x80 || (kEncodeTable[byte] & bit(set)) != 0;
}

}  // namespace

void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set) {
  const bool space_as_plus = set == EncodeSet::kFormUrlencoded;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Space is itself in the form set, through kQuery, so this test must precede the lookup or a
    // space would come out as "%20".
    if (space_as_plus && byte == ' ') {
      out += '+';
    } else if (in_encode_set(byte, set)) {
      out += '%';
      // The high half of the byte goes first: 0xC3 gives 12 and 3, hence "%C3".
      out += kUpperHexDigits[byte >> 4];
      out += kUpperHexDigits[byte & 0x0F];
    } else {
      out += c;
    }
  }
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  append_percent_encoded(out, text, set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "a%4" the "%" is at 1, and 1 + 2 is not below 3, so
    // it is copied as it is.
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      // With the loop's own step this passes the whole escape, and the decoded byte is not scanned
      // again: "%2541" becomes "%41", not "A".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace tamrix::url
