// widen_pipe on Linux: a pipe's buffer grows and keeps what it holds; a larger one is kept, and
// anything but a pipe has no buffer to widen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sys/pipe.h"

namespace tamrix::sys {
namespace {

constexpr std::size_t kWide = std::size_t{256} * 1024;

TEST(WidenPipe, GrowsTheBufferAndKeepsWhatItHolds) {
  Result<Pipe, int> made = make_pipe();
  ASSERT_TRUE(made.has_value()) << made.error();
  const std::string held = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"core.hello\"}\n";
  ASSERT_EQ(::write(made->write_end.get(), held.data(), held.size()),
            static_cast<ssize_t>(held.size()));

  // Either end will do: the buffer is the pipe's.
  EXPECT_EQ(widen_pipe(made->read_end.get(), kWide), kWide);
  EXPECT_EQ(::fcntl(made->write_end.get(), F_GETPIPE_SZ), static_cast<int>(kWide));
  // A write as large as the new buffer goes through without a reader.
  ASSERT_EQ(::fcntl(made->write_end.get(), F_SETFL, O_NONBLOCK), 0);
  const std::string filler(kWide - held.size(), 'x');
  EXPECT_EQ(::write(made->write_end.get(), filler.data(), filler.size()),
            static_cast<ssize_t>(filler.size()));

  std::string got(held.size(), '\0');
  ASSERT_EQ(::read(made->read_end.get(), got.data(), got.size()), static_cast<ssize_t>(got.size()));
  EXPECT_EQ(got, held);
}

TEST(WidenPipe, NeverNarrowsABuffer) {
  Result<Pipe, int> made = make_pipe();
  ASSERT_TRUE(made.has_value()) << made.error();
  const int wider = ::fcntl(made->read_end.get(), F_SETPIPE_SZ, static_cast<int>(2 * kWide));
  ASSERT_GE(wider, static_cast<int>(2 * kWide));
  EXPECT_EQ(widen_pipe(made->read_end.get(), kWide), static_cast<std::size_t>(wider));
  EXPECT_EQ(::fcntl(made->read_end.get(), F_GETPIPE_SZ), wider);
}

TEST(WidenPipe, LeavesWhatIsNotAPipe) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(widen_pipe(::fileno(file), kWide), std::nullopt);
  std::fclose(file);
  EXPECT_EQ(widen_pipe(-1, kWide), std::nullopt);
}

}  // namespace
}  // namespace tamrix::sys
