// The UTF-8 check on vectors, on machines where we have none: is_valid_utf8 checks bytes alone.
#include "base/utf8_vector.h"

namespace tamrix {

bool has_vector_utf8() { return false; }

bool is_valid_utf8_vector(std::string_view /*bytes*/) { return false; }

std::vector<VectorUtf8Check> vector_utf8_checks() { return {}; }

}  // namespace tamrix
