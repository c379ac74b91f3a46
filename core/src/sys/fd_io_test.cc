// Tests of write_without_waiting: it stops where a pipe is full instead of waiting for a reader.
#include "sys/fd_io.h"

#include <errno.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tamrix::sys
