// wipe: overwrites a string's whole buffer with zeros before it is released, and grows one that
// holds a secret without leaving a copy behind.
#pragma once

#include <string.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace tamrix {

// Zeroes every byte of `text`'s capacity with a write the compiler may not remove, then empties
// it. For buffers that held the access token: a request wipes them before it lets them go.
inline void wipe(std::string& text) noexcept {
  if (text.capacity() > 0) ::explicit_bzero(text.data(), text.capacity());
  text.clear();
}

// Makes room in `text` for `extra` more bytes without letting a reallocation release a copy of
// what it holds unwiped: when the buffer must grow, the text moves to one at least twice as
// large and the old buffer is zeroed before it goes.
inline void reserve_wiping(std::string& text, std::size_t extra) {
  if (text.size() + extra <= text.capacity()) return;
  std::string larger;
  larger.reserve(std::max(text.capacity() * 2, text.size() + extra));
  larger.append(text);
  wipe(text);
  text = std::move(larger);
}

// Appends `bytes` to `text` as reserve_wiping lets it grow.
inline void append_wiping(std::string& text, std::string_view bytes) {
  reserve_wiping(text, bytes.size());
  text.append(bytes);
}

}  // namespace tamrix
