// Tests of line splitting across chunks, and of the reader over real descriptors.
#include "main/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace tamrix {
namespace {

// Every line that `chunks`, fed in order, make of the input, the last piece included.
std::vector<std::string> split(const std::vector<std::string>& chunks) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  for (const std::string& chunk : chunks) {
    std::string_view rest = chunk;
    // Each call takes at least one byte from a chunk that is not empty, so the loop ends; an empty
    // chunk never reaches the splitter.
    while (!rest.empty()) {
      if (auto line = splitter.next_line(rest)) {
        // The line is copied because its view lasts only until the next call on the splitter.
        lines.emplace_back(*line);
      }
    }
  }
  if (auto last = splitter.finish()) {
    lines.emplace_back(*last);
  }
  return lines;
}

TEST(LineSplitter, CutsTheSameLinesWhereverTheChunksEnd) {
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"lf", "a\nbc\n", {"a", "bc"}},
      {"crlf", "a\r\nbc\r\n", {"a", "bc"}},
      {"one cr goes with the lf", "a\r\r\n", {"a\r"}},
      {"cr without lf stays", "a\rb\n", {"a\rb"}},
      {"empty lines", "\n\r\n\n", {"", "", ""}},
      {"last piece without lf", "a\nlast", {"a", "last"}},
      {"last piece keeps its cr", "a\nlast\r", {"a", "last\r"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split({c.input}), c.lines) << c.name << " in one chunk";
    // Every place a chunk can end, including between "\r" and "\n".
    for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
      // The first and last cuts leave one chunk empty, which must change nothing.
      EXPECT_EQ(split({c.input.substr(0, cut), c.input.substr(cut)}), c.lines)
          << c.name << " cut at " << cut;
    }
    // With one byte per chunk, every line except an empty one ended by a bare "\n" is put together
    // in the splitter's pending bytes.
    std::vector<std::string> bytes;
    for (char byte : c.input) {
      bytes.emplace_back(1, byte);
    }
    EXPECT_EQ(split(bytes), c.lines) << c.name << " byte by byte";
  }
}

// Drains the buffered lines before each fill, as the reader requires, since a fill overwrites the
// buffer.
std::vector<std::string> read_all(LineReader& reader) {
  std::vector<std::string> lines;
  do {
    while (auto line = reader.next_buffered()) {
      lines.emplace_back(*line);
    }
  } while (reader.fill());
  // Only the failed fill marks the input as ended, so a last piece without "\n" comes out here and
  // not in the loop above.
  while (auto line = reader.next_buffered()) {
    lines.emplace_back(*line);
  }
  return lines;
}

TEST(LineReader, ReadsLinesOfAnyLengthFromAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // At 8192 bytes a read, this line takes at least 13 reads and has to be gathered across them.
  const std::string long_line(100000, 'x');
  const std::string input = "first\r\n" + long_line + "\n\nlast";
  // Writing needs its own thread: a pipe that fills up blocks the writer until someone reads.
  // Closing the write end is what lets read_all see the end of input.
  std::thread writer([&] {
    std::string_view rest = input;
    while (!rest.empty()) {
      const ssize_t put = ::write(fds[1], rest.data(), std::min<std::size_t>(rest.size(), 3000));
      ASSERT_GT(put, 0);
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
    ::close(fds[1]);
  });
  LineReader reader(fds[0]);
  // The empty line between the two "\n" is kept, as the splitter drops terminators but not lines.
  EXPECT_EQ(read_all(reader), (std::vector<std::string>{"first", long_line, "", "last"}));
  writer.join();
  ::close(fds[0]);
}

TEST(LineReader, EndsAtOnceOnTheNullDeviceAndOnAReadError) {
  const int null_device = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(null_device, 0);
  LineReader from_null(null_device);
  EXPECT_TRUE(read_all(from_null).empty());
  // The end is remembered, so another fill fails without reading again.
  EXPECT_FALSE(from_null.fill());
  ::close(null_device);

  // A descriptor open only for writing fails every read (EBADF): that is end of input too.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  LineReader from_write_end(fds[1]);
  EXPECT_TRUE(read_all(from_write_end).empty());
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace tamrix
