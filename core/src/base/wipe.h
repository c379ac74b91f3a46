// wipe: overwrites a string's whole buffer with zeros before it is released, and grows one that
// holds a secret without leaving a copy behind.
#pragma once

#include <string.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

namespace tamrix {

// Zeroes every byte of `text`'s capacity with a write the compiler may not remove, then empties
// it. For buffers that held the access token: a request wipes them before it lets them go.
inline void wipe(std::string& text) noexcept {
  if (text.capacity() > 0) ::explicit_bzero(text.data(), text.capacity());
  text.clear();
}

// Appends `size` bytes to `text`, which may hold a secret. When the buffer must grow, the bytes
// move to a new one of at least twice the size and the old one is wiped before it is freed, so
// that no copy is left behind; std::string's own growth would free the old buffer unwiped.
inline void append_wiping(std::string& text, const char* bytes, std::size_t size) {
  if (text.size() + size > text.capacity()) {
    std::string larger;
    larger.reserve(std::max(text.capacity() * 2, text.size() + size));
    larger.append(text);
    wipe(text);
    text = std::move(larger);
  }
  text.append(bytes, size);
}

}  // namespace tamrix
