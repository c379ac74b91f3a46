// UTF-8 checks for the URL parser, which takes text as UTF-8 bytes.
#pragma once

#include <string>
#include <string_view>

namespace tamrix::url {

// True when `bytes` is well-formed UTF-8: shortest forms only, no surrogates, nothing above
// U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// A copy of `bytes` in which every ill-formed sequence is replaced by U+FFFD, one replacement per
// maximal ill-formed subpart, as the UTF-8 decoder of the WHATWG Encoding Standard does. Valid
// input comes back unchanged.
std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace tamrix::url
