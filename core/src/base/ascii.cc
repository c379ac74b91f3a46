// ASCII case-insensitive comparison.
#include "base/ascii.h"

#include <cstddef>

namespace tamrix {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The lengths are equal here, so one index serves both views; two empty views skip the loop.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_ascii_lower(a[i]) != to_ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace tamrix
