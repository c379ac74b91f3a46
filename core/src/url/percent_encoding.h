// Percent-encoding and -decoding with the encode sets of the WHATWG URL Standard.
#pragma once

#include <string>
#include <string_view>

namespace tamrix::url {

// The percent-encode sets, each a superset of the one before it except where noted. Every byte
// of a non-ASCII code point is in every set.
enum class EncodeSet {
  // C0 controls and everything above "~".
  kC0Control,
  // kC0Control plus space, '"', "<", ">" and "`".
  kFragment,
  // kC0Control plus space, '"', "#", "<" and ">" (not "`", so not a superset of kFragment).
  kQuery,
  // kQuery plus "'", for the queries of special URLs.
  kSpecialQuery,
  // kQuery plus "?", "^", "`", "{" and "}".
  kPath,
  // kPath plus "/", ":", ";", "=", "@", "[" to "]" and "|".
  kUserinfo,
  // kUserinfo plus "$" to "&", "+" and ",": what encodeURIComponent() leaves alone.
  kComponent,
  // kComponent plus "!", "'" to ")" and "~": all but ASCII alphanumerics and "*-._". Encoding
  // with this set also writes a space as "+".
  kFormUrlencoded,
};

// Appends `text` (UTF-8) to `out`, each byte in `set` as "%XX" with upper-case hex digits. Bytes
// are encoded one by one, which equals encoding code points when `text` is valid UTF-8.
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set);

// `text` percent-encoded under `set`.
std::string percent_encode(std::string_view text, EncodeSet set);

// The bytes of `text` with every "%" followed by two hex digits replaced by the byte they name;
// any other "%" stays. The result need not be valid UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace tamrix::url
