// LineSplitter and LineReader: standard input cut into lines, with no limit on their length.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tamrix {

// Cuts a stream of byte chunks into lines. A line ends at "\n"; that "\n" is removed, and so is
// one "\r" directly before it ("a\r\r\n" gives "a\r"). Nothing else is removed. Bytes of a line
// not yet ended are kept until a later chunk ends it, or until finish().
class LineSplitter {
 public:
  // Consumes `chunk` up to and including the next "\n" and returns the line it ends, or consumes
  // all of `chunk` and returns nothing when it holds no "\n".
  std::optional<std::string> next_line(std::string_view& chunk);
  // At end of input: the last piece of text without "\n", if there was any.
  std::optional<std::string> finish();

 private:
  std::string pending_;
};

// Reads lines from a descriptor through an 8192-byte buffer with blocking reads; meant for a
// thread of its own. Works on any readable descriptor: pipe, regular file, terminal, /dev/null.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line with its terminator removed, or nothing at end of input. A read error counts
  // as end of input; once it has come, every later call returns nothing.
  std::optional<std::string> next();

 private:
  static constexpr std::size_t kBufferSize = 8192;

  int fd_;
  bool ended_ = false;
  std::string_view unread_;
  LineSplitter splitter_;
  std::array<char, kBufferSize> buffer_;
};

}  // namespace tamrix
