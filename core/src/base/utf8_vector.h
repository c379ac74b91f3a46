// The UTF-8 check on vectors of bytes, for the machines that have them.
#pragma once

#include <string_view>

namespace tamrix {

// Whether is_valid_utf8_vector() can run on this machine.
bool has_vector_utf8();

// The same answer as is_valid_utf8(), found a vector of bytes at a time (32 with AVX2, 16 with
// NEON). Only to be called when has_vector_utf8() is true.
bool is_valid_utf8_vector(std::string_view bytes);

}  // namespace tamrix
