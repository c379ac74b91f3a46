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
  // all of `chunk` and returns nothing when it holds no "\n". The line views either `chunk`'s
  // bytes or the splitter's own, and stays valid until the next call on the splitter.
  std::optional<std::string_view> next_line(std::string_view& chunk);
  // At end of input: the last piece of text without "\n", if there was any. Valid as above.
  std::optional<std::string_view> finish();

 private:
  std::string pending_;
  // Set once pending_ has been handed out as a line, so that the next call starts afresh.
  bool pending_taken_ = false;
};

// Reads lines from a descriptor through an 8192-byte buffer with blocking reads; meant for a
// thread of its own. Works on any readable descriptor: pipe, regular file, terminal, /dev/null.
// Reading and cutting are separate calls so that the caller can act before it may block.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line already read, terminator removed, or nothing when fill() must be called
  // first. After input has ended, the last piece without "\n" comes once, then nothing. The view
  // stays valid until the next call on the reader.
  std::optional<std::string_view> next_buffered();
  // Waits for and reads the next chunk of input. False at end of input or on a read error,
  // which counts as end of input, and on every call after that.
  bool fill();
  // True when fill() would return at once instead of waiting for the client.
  bool fill_would_not_wait() const;

 private:
  static constexpr std::size_t kBufferSize = 8192;

  int fd_;
  bool ended_ = false;
  bool finished_ = false;
  std::string_view unread_;
  LineSplitter splitter_;
  std::array<char, kBufferSize> buffer_;
};

}  // namespace tamrix
