// UTF-8 validation for secrets and key parts; vault keeps its own copy, apart from tamrix-core.
#pragma once

#include <span>
#include <string_view>

namespace tamrix::vault {

// True when `bytes` are well-formed UTF-8 as the Unicode Standard defines it: no overlong forms,
// no surrogates (U+D800 to U+DFFF), nothing above U+10FFFF, no sequence cut short. U+0000 is a
// valid character, so a zero byte is accepted.
bool is_valid_utf8(std::span<const unsigned char> bytes);
bool is_valid_utf8(std::string_view text);

}  // namespace tamrix::vault
