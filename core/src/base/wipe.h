// wipe: overwrites a string's whole buffer with zeros before it is released.
#pragma once

#include <string.h>

#include <string>

namespace tamrix {

// Zeroes every byte of `text`'s capacity with a write the compiler may not remove, then empties
// it. For buffers that held the access token: a request wipes them before it lets them go.
inline void wipe(std::string& text) noexcept {
  if (text.capacity() > 0) ::explicit_bzero(text.data(), text.capacity());
  text.clear();
}

}  // namespace tamrix
