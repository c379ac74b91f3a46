// Form-urlencoded serialisation and parsing over UTF-8 text.
#include "url/form_urlencoded.h"

#include "base/utf8.h"
#include "url/percent_encoding.h"

namespace tamrix::url {
namespace {

// Plus signs become spaces before percent-decoding, so an escaped plus survives: "a+b%2Bc" gives
// "a b+c". The UTF-8 repair comes last because decoded escapes can form invalid bytes.
std::string decode_piece(std::string_view piece) {
  std::string spaced(piece);
  for (char& c : spaced) {
    if (c == '+') c = ' ';
  }
  return replace_invalid_utf8(percent_decode(spaced));
}

void append_encoded(std::string& out, std::string_view text) {
  if (is_valid_utf8(text)) {
    append_percent_encoded(out, text, EncodeSet::kFormUrlencoded);
  } else {
    append_percent_encoded(out, replace_invalid_utf8(text), EncodeSet::kFormUrlencoded);
  }
}

}  // namespace

std::string form_urlencode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_encoded(out, text);
  return out;
}

std::string serialize_form_urlencoded(std::span<const NameValue> pairs) {
  std::string out;
  for (const NameValue& pair : pairs) {
    // Even an empty pair writes "=", so a non-empty `out` means that a pair came before: two empty
    // pairs give "=&=".
    if (!out.empty()) out += '&';
    append_encoded(out, pair.name);
    out += '=';
    append_encoded(out, pair.value);
  }
  return out;
}

std::vector<NameValue> parse_form_urlencoded(std::string_view input) {
  std::vector<NameValue> pairs;
  while (!input.empty()) {
    const std::size_t amp = input.find('&');
    const std::string_view piece = input.substr(0, amp);
    // Without the npos check, amp + 1 would wrap to 0 and the last piece would be parsed forever.
    input = amp == std::string_view::npos ? std::string_view() : input.substr(amp + 1);
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      pairs.push_back({decode_piece(piece), std::string()});
    } else {
      // Splitting at the first "=" and before decoding keeps later separators in the value:
      // "a=b%26c=d" gives "a" and "b&c=d".
      pairs.push_back({decode_piece(piece.substr(0, eq)), decode_piece(piece.substr(eq + 1))});
    }
  }
  return pairs;
}

}  // namespace tamrix::url
