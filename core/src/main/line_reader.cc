// Line splitting over chunks of input, and the blocking reads that feed it.
#include "main/line_reader.h"

#include <cstring>

#include "sys/fd_io.h"

namespace tamrix {
namespace {

void remove_terminator(std::string& line) {
  line.pop_back();
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
}

}  // namespace

std::optional<std::string> LineSplitter::next_line(std::string_view& chunk) {
  const void* found = std::memchr(chunk.data(), '\n', chunk.size());
  if (found == nullptr) {
    pending_.append(chunk);
    chunk = {};
    return std::nullopt;
  }
  const std::size_t length =
      static_cast<std::size_t>(static_cast<const char*>(found) - chunk.data()) + 1;
  std::string line;
  if (pending_.empty()) {
    // The usual case, a line within one chunk, is copied once, straight into its own string.
    line.assign(chunk.data(), length);
  } else {
    pending_.append(chunk.data(), length);
    line.swap(pending_);
  }
  chunk.remove_prefix(length);
  remove_terminator(line);
  return line;
}

std::optional<std::string> LineSplitter::finish() {
  if (pending_.empty()) {
    return std::nullopt;
  }
  std::string line;
  line.swap(pending_);
  return line;
}

std::optional<std::string> LineReader::next() {
  while (!ended_) {
    if (!unread_.empty()) {
      std::optional<std::string> line = splitter_.next_line(unread_);
      if (line) {
        return line;
      }
      continue;
    }
    const auto got = sys::read_some(fd_, buffer_.data(), buffer_.size());
    if (!got.has_value() || *got == 0) {
      ended_ = true;
      return splitter_.finish();
    }
    unread_ = std::string_view(buffer_.data(), *got);
  }
  return std::nullopt;
}

}  // namespace tamrix
