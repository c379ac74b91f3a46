// The UTF-8 check on vectors of bytes, for the machines that have them.
#pragma once

#include <string_view>
#include <vector>

namespace tamrix {

// Whether is_valid_utf8_vector() can run on this machine.
bool has_vector_utf8();

// The same answer as is_valid_utf8(), found a vector of bytes at a time (64 with AVX-512, else 32
// with AVX2; 16 with NEON), with the widest vectors the processor has. Only to be called when
// has_vector_utf8() is true.
bool is_valid_utf8_vector(std::string_view bytes);

// One of the vector checks this machine can run, by name, so that tests compare every one with
// the byte-wise check, not only the widest.
struct VectorUtf8Check {
  const char* name;
  bool (*check)(std::string_view bytes);
};
// Every vector check that can run here; none where has_vector_utf8() is false.
std::vector<VectorUtf8Check> vector_utf8_checks();

}  // namespace tamrix
