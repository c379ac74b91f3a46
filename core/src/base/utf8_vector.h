// The UTF-8 check on vectors of bytes, for the machines that have them.
#pragma once

#include <string_view>

namespace tamrix {

// Whether is_valid_utf8_vector() can run on this machine.
bool has_vector_utf8();

// The same answer as is_valid_utf8(), found 32 bytes at a time. Only to be called when
// has_vector_utf8() is true.
bool is_valid_utf8_vector(std::string_view bytes);

}  // namespace tamrix
