// Tests of the output writer's hand-over from the thread that begins it to its own thread.
#include "main/output_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "fakes/read_to_end.h"
#include "main/output_queue.h"
#include "sys/pipe.h"

namespace tamrix {
namespace {

struct HandOver {
  const char* name;
  // Sent before begin(), then after it; without begin, wait() writes both.
  std::vector<std::string> before;
  std::vector<std::string> after;
  bool begin;
};

class OutputWriterHandOver : public testing::TestWithParam<HandOver> {};

// Short first replies are written by the caller of begin(), long ones (more than an empty pipe
// takes at once) by the thread: either way every line arrives once, in the order sent.
TEST_P(OutputWriterHandOver, WritesEveryLineOnceInOrder) {
  const HandOver& test = GetParam();
  auto pipe = sys::make_pipe();
  ASSERT_TRUE(pipe.has_value());
  std::string read;
  std::thread reader([&] { read = fakes::read_to_end(pipe->read_end.get()); });
  std::string expected;
  {
    auto [sender, receiver] = make_output_queue();
    OutputWriter writer(std::move(receiver), pipe->write_end.get());
    for (const std::string& line : test.before) {
      sender.send(line);
      expected += line + "\n";
    }
    if (test.begin) writer.begin();
    for (const std::string& line : test.after) {
      sender.send(line);
      expected += line + "\n";
    }
    sender.release();
    writer.wait();
  }
  pipe->write_end.reset();
  reader.join();
  EXPECT_EQ(read, expected);
}

const std::string kLong(5000, 'x');
const std::string kHuge(200000, 'y');

INSTANTIATE_TEST_SUITE_P(Cases, OutputWriterHandOver,
                         testing::Values(HandOver{"ShortFirst", {"one", "two"}, {"three"}, true},
                                         HandOver{"LongFirst", {"one", kLong}, {"three"}, true},
                                         HandOver{"NothingFirst", {}, {"one", kHuge, "two"}, true},
                                         HandOver{"HugeAfterShort", {"one"}, {kHuge, "two"}, true},
                                         HandOver{"NeverBegun", {"one"}, {kHuge, "two"}, false},
                                         HandOver{"Empty", {}, {}, false}),
                         [](const testing::TestParamInfo<HandOver>& param) {
                           return std::string(param.param.name);
                         });

// A short first reply is written by the caller of begin() before it returns, with no thread
// involved: it is in the pipe at once.
TEST(OutputWriter, BeginWritesAShortFirstReplyBeforeItReturns) {
  auto pipe = sys::make_pipe();
  ASSERT_TRUE(pipe.has_value());
  // A read that finds nothing fails at once instead of waiting for another thread to write.
  ASSERT_EQ(::fcntl(pipe->read_end.get(), F_SETFL, O_NONBLOCK), 0);
  auto [sender, receiver] = make_output_queue();
  OutputWriter writer(std::move(receiver), pipe->write_end.get());
  sender.send("first");
  writer.begin();
  char buffer[16] = {};
  // The write happened on this thread, so the bytes are there without waiting for another.
  EXPECT_EQ(::read(pipe->read_end.get(), buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), "first\n");
  sender.release();
  writer.wait();
}

}  // namespace
}  // namespace tamrix
