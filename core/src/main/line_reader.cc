// Line splitting over chunks of input, and the blocking reads that feed it.
#include "main/line_reader.h"

#include <cstring>

#include "sys/fd_io.h"

namespace tamrix {
namespace {

// The line must still end in its "\n": the first byte removed is not checked, and an empty view
// would break remove_suffix.
std::string_view without_terminator(std::string_view line) {
  line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return line;
}

}  // namespace

std::optional<std::string_view> LineSplitter::next_line(std::string_view& chunk) {
  // The line returned last time may view pending_, so its bytes are dropped only now, when that
  // view may expire.
  if (pending_taken_) {
    pending_.clear();
    pending_taken_ = false;
  }
  const void* found = std::memchr(chunk.data(), '\n', chunk.size());
  if (found == nullptr) {
    pending_.append(chunk);
    chunk = {};
    return std::nullopt;
  }
  // The length counts the "\n": for "ab\r\n" it is 4, and without_terminator then leaves "ab".
  const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - chunk.data()) + 1;
  std::string_view line;
  if (pending_.empty()) {
    // The usual case, a line within one chunk, is not copied at all.
    line = chunk.substr(0, length);
  } else {
    // Joining before the terminator is cut lets a "\r" that ended one chunk go with the "\n" that
    // starts the next.
    pending_.append(chunk.data(), length);
    pending_taken_ = true;
    line = pending_;
  }
  chunk.remove_prefix(length);
  return without_terminator(line);
}

std::optional<std::string_view> LineSplitter::finish() {
  if (pending_taken_ || pending_.empty()) {
    pending_.clear();
    pending_taken_ = false;
    return std::nullopt;
  }
  pending_taken_ = true;
  return std::string_view(pending_);
}

std::optional<std::string_view> LineReader::next_buffered() {
  if (!unread_.empty()) {
    std::optional<std::string_view> line = splitter_.next_line(unread_);
    if (line) {
      return line;
    }
  }
  // An unended piece is already in the splitter by now, since next_line empties unread_ when it
  // finds no "\n".
  if (ended_ && !finished_) {
    finished_ = true;
    return splitter_.finish();
  }
  return std::nullopt;
}

bool LineReader::fill() {
  if (ended_) {
    return false;
  }
  const auto got = sys::read_some(fd_, buffer_.data(), buffer_.size());
  if (!got.has_value() || *got == 0) {
    ended_ = true;
    return false;
  }
  // This replaces unread_, so next_buffered must have returned nothing first, or lines still
  // unread would be lost.
  unread_ = std::string_view(buffer_.data(), *got);
  return true;
}

bool LineReader::fill_would_not_wait() const { return ended_ || sys::read_would_not_wait(fd_); }

}  // namespace tamrix
