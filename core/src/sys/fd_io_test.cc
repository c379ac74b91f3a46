// Tests of write_without_waiting, which stops where a pipe is full instead of waiting for a
// reader, of the reads that decline to wait, and of reads_never_wait, which tells regular files
// from everything else.
#include "sys/fd_io.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "sys/pipe.h"

namespace tamrix::sys {
namespace {

TEST(WriteWithoutWaiting, StopsWhereThePipeIsFullAndReportsAClosedReader) {
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe.has_value());
  ASSERT_TRUE(set_non_blocking(pipe->write_end.get()).has_value());

  const std::string small(100, 's');
  const auto first = write_without_waiting(pipe->write_end.get(), small);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, small.size());

  // More than any pipe holds: part of it goes in, and the call returns instead of waiting.
  const std::string large(std::size_t{16} << 20, 'l');
  const auto second = write_without_waiting(pipe->write_end.get(), large);
  ASSERT_TRUE(second.has_value());
  EXPECT_LT(*second, large.size());
  const auto full = write_without_waiting(pipe->write_end.get(), small);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(*full, 0u);

  pipe->read_end.reset();
  const auto closed = write_without_waiting(pipe->write_end.get(), small);
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error(), EPIPE);
}

// Both forms of the read that declines to wait, on one pipe each: nothing there yet, some bytes,
// then the end once the writer is gone.
TEST(ReadWithoutWaiting, ReportsAWaitInsteadOfWaitingThenReadsThenEnds) {
  using Read = Result<std::size_t, int> (*)(int, char*, std::size_t);
  const struct {
    const char* name;
    Read read;
  } cases[] = {{"read_without_waiting", read_without_waiting},
               {"read_if_polled_ready", read_if_polled_ready}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pipe = make_pipe();
    ASSERT_TRUE(pipe.has_value());
    char buffer[16];
    const auto empty = c.read(pipe->read_end.get(), buffer, sizeof buffer);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), EAGAIN);

    ASSERT_TRUE(write_all(pipe->write_end.get(), "hello").has_value());
    const auto some = c.read(pipe->read_end.get(), buffer, sizeof buffer);
    ASSERT_TRUE(some.has_value());
    EXPECT_EQ(std::string(buffer, *some), "hello");

    pipe->write_end.reset();
    const auto end = c.read(pipe->read_end.get(), buffer, sizeof buffer);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, 0U);
  }
}

TEST(ReadsNeverWait, OnlyForARegularFile) {
  std::string path = ::testing::TempDir() + "/tamrix-fd-io-XXXXXX";
  const int file = ::mkstemp(path.data());
  ASSERT_GE(file, 0);
  ::unlink(path.c_str());
  EXPECT_TRUE(reads_never_wait(file));
  ::close(file);

  auto pipe = make_pipe();
  ASSERT_TRUE(pipe.has_value());
  EXPECT_FALSE(reads_never_wait(pipe->read_end.get()));

  // A terminal or device may wait, even one that happens never to.
  const int device = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(device, 0);
  EXPECT_FALSE(reads_never_wait(device));
  ::close(device);
  EXPECT_FALSE(reads_never_wait(-1));
}

}  // namespace
}  // namespace tamrix::sys
