// UTF-8 validation and the Unicode White_Space test on UTF-8 text.
#pragma once

#include <string_view>

namespace tamrix {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates (U+D800..U+DFFF),
// nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// True when `text`, which must be valid UTF-8, holds only characters with the Unicode White_Space
// property (tab, LF, VT, FF, CR, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000), or nothing at all.
bool is_blank(std::string_view text);

}  // namespace tamrix
