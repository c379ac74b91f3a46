// make_pipe: two connected ends, both closed on exec.
#include "sys/pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tamrix::sys {
namespace {

TEST(MakePipe, EndsAreConnectedAndClosedOnExec) {
  Result<Pipe, int> made = make_pipe();
  ASSERT_TRUE(made.has_value()) << made.error();
  const int ends[] = {made->read_end.get(), made->write_end.get()};
  for (const int fd : ends) {
    SCOPED_TRACE(fd);
    const int flags = ::fcntl(fd, F_GETFD);
    ASSERT_GE(flags, 0);
    EXPECT_NE(flags & FD_CLOEXEC, 0);
  }
  ASSERT_EQ(::write(made->write_end.get(), "x", 1), 1);
  made->write_end.reset();
  char got[2] = {};
  EXPECT_EQ(::read(made->read_end.get(), got, sizeof got), 1);
  EXPECT_EQ(got[0], 'x');
  // The write end has closed: the reader sees the end of input.
  EXPECT_EQ(::read(made->read_end.get(), got, sizeof got), 0);
}

}  // namespace
}  // namespace tamrix::sys
