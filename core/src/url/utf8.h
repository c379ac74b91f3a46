// UTF-8 repair for the URL parser, which takes text as UTF-8 bytes. Validation is base's
// is_valid_utf8 (base/utf8.h).
#pragma once

#include <string>
#include <string_view>

namespace tamrix::url {

// A copy of `bytes` in which every ill-formed sequence is replaced by U+FFFD, one replacement per
// maximal ill-formed subpart, as the UTF-8 decoder of the WHATWG Encoding Standard does. Valid
// input comes back unchanged.
std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace tamrix::url
