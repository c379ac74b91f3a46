// What may be sent in a request line and a header field.
#pragma once

#include <string_view>

namespace tamrix::http {

// True for an HTTP token: one or more letters, digits or "!#$%&'*+-.^_`|~". Method names and
// header names must be tokens.
bool is_token(std::string_view text);

// True when `value` can be carried in a header field: no byte below 0x20 other than tab, and no
// 0x7F. Bytes from 0x80 up are passed through. Anything else could end the field early or split
// it into a second header, so such a request is refused instead of being sent altered.
bool is_sendable_header_value(std::string_view value);

}  // namespace tamrix::http
