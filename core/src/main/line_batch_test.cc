// Tests of cutting lines in batches across reads and hand-overs, and of reading real descriptors.
#include "main/line_batch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace tamrix {
namespace {

void take_lines(const LineBatch& batch, std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < batch.line_count(); ++i) lines.emplace_back(batch.line(i));
}

// Every line that `chunks`, added in order as reads, make of the input, the last piece
// included. After every chunk the batch is handed over as the service does, its unended piece
// moving to a fresh batch, so a line cut by a chunk's end is also cut by a hand-over.
std::vector<std::string> split(const std::vector<std::string>& chunks) {
  std::vector<std::string> lines;
  LineBatch batch;
  for (const std::string& chunk : chunks) {
    std::memcpy(batch.room(chunk.size()), chunk.data(), chunk.size());
    batch.added(chunk.size());
    EXPECT_TRUE(batch.cut());
    LineBatch next;
    batch.move_unended_to(next);
    take_lines(batch, lines);
    batch = std::move(next);
  }
  EXPECT_TRUE(batch.finish());
  take_lines(batch, lines);
  return lines;
}

TEST(LineBatch, CutsTheSameLinesWhereverTheReadsAndHandOversFall) {
  const std::string long_line(20000, 'y');
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"lf", "a\nbc\n", {"a", "bc"}},
      {"crlf", "a\r\nbc\r\n", {"a", "bc"}},
      {"one cr goes with the lf", "a\r\r\n", {"a\r"}},
      {"cr without lf stays", "a\rb\n", {"a\rb"}},
      {"blank lines are left out", "\n\r\n \t\n\xc2\xa0\xe3\x80\x80\nx\n", {"x"}},
      {"a blank line keeps its spaces when not blank", " x \n", {" x "}},
      {"last piece without lf", "a\nlast", {"a", "last"}},
      {"last piece keeps its cr", "a\nlast\r", {"a", "last\r"}},
      {"multi-byte characters",
       "\xc3\xbc\n\xe6\x9d\xb1\xf0\x9f\x98\x80\n",
       {"\xc3\xbc", "\xe6\x9d\xb1\xf0\x9f\x98\x80"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split({c.input}), c.lines) << c.name << " in one read";
    // Every place a read can end, including between "\r" and "\n" and inside a character.
    for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
      EXPECT_EQ(split({c.input.substr(0, cut), c.input.substr(cut)}), c.lines)
          << c.name << " cut at " << cut;
    }
    std::vector<std::string> bytes;
    for (char byte : c.input) bytes.emplace_back(1, byte);
    EXPECT_EQ(split(bytes), c.lines) << c.name << " byte by byte";
  }
  // A line far longer than a read, cut at every position around its ends.
  const std::string input = "a\n" + long_line + "\nb";
  for (std::size_t cut = 0; cut < 8; ++cut) {
    for (const std::size_t at : {cut, input.size() - cut}) {
      EXPECT_EQ(split({input.substr(0, at), input.substr(at)}),
                (std::vector<std::string>{"a", long_line, "b"}))
          << "cut at " << at;
    }
  }
}

TEST(LineBatch, EndsAtTheFirstLineOfInvalidUtf8) {
  // Lines short and long: the lines of a read are checked together, and a run of 64 bytes or
  // more takes the vector check. Blank lines around the bad one change nothing.
  const std::string wide = "one \xc3\xbc" + std::string(80, 'x');
  for (const std::string& good : {std::string("one"), wide}) {
    for (const std::string& bad :
         std::vector<std::string>{"\xff", "\xc3", "\xed\xa0\x80", "a\xe6\x9d",
                                  // Each byte belongs to a sequence the line does not complete,
                                  // however the bytes of the next line would complete it.
                                  "\xe6\x9d\r", "\xbc" + std::string(70, 'z')}) {
      for (const char* blank : {"", " \n", "\r\n"}) {
        LineBatch batch;
        std::string input = good;
        input += "\n";
        input += blank;
        input += bad;
        input += "\n";
        input += blank;
        input += "\xb1 three\n";
        std::memcpy(batch.room(input.size()), input.data(), input.size());
        batch.added(input.size());
        EXPECT_FALSE(batch.cut()) << input;
        std::vector<std::string> lines;
        take_lines(batch, lines);
        EXPECT_EQ(lines, (std::vector<std::string>{good})) << input;
      }
    }
  }
  // A sequence cut by a line's end is not completed by the next line: "\xc3\n\xbc" is two bad
  // lines, not one good character.
  LineBatch split_character;
  const std::string pair = wide + "\xc3\n\xbc" + wide + "\n";
  std::memcpy(split_character.room(pair.size()), pair.data(), pair.size());
  split_character.added(pair.size());
  EXPECT_FALSE(split_character.cut());
  EXPECT_EQ(split_character.line_count(), 0U);
  LineBatch last;
  const std::string input = "one\nlast \xf5";
  std::memcpy(last.room(input.size()), input.data(), input.size());
  last.added(input.size());
  EXPECT_TRUE(last.cut());
  EXPECT_FALSE(last.finish());
  EXPECT_EQ(last.line_count(), 1U);
}

std::vector<std::string> read_all(int fd) {
  std::vector<std::string> lines;
  LineBatch batch;
  bool more = true;
  while (more) {
    more = read_lines(fd, batch, true) == ReadStatus::kRead;
    LineBatch next;
    batch.move_unended_to(next);
    take_lines(batch, lines);
    batch = std::move(next);
  }
  return lines;
}

TEST(LineBatch, ReadsLinesOfAnyLengthFromAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string long_line(100000, 'x');
  const std::string input = "first\r\n" + long_line + "\n\nlast";
  std::thread writer([&] {
    std::string_view rest = input;
    while (!rest.empty()) {
      const ssize_t put = ::write(fds[1], rest.data(), std::min<std::size_t>(rest.size(), 3000));
      ASSERT_GT(put, 0);
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
    ::close(fds[1]);
  });
  EXPECT_EQ(read_all(fds[0]), (std::vector<std::string>{"first", long_line, "last"}));
  writer.join();
  ::close(fds[0]);
}

TEST(LineBatch, EndsAtOnceOnTheNullDeviceAndOnAReadError) {
  const int null_device = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(null_device, 0);
  EXPECT_TRUE(read_all(null_device).empty());
  ::close(null_device);

  // A descriptor open only for writing fails every read (EBADF): that is end of input too.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_TRUE(read_all(fds[1]).empty());
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace tamrix
