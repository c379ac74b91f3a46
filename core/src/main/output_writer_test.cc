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

// A buffer whose lines have been written goes back for the next batch of replies, but never one
// that held a secret.
TEST(OutputWriter, GivesWrittenBuffersBackButNotASecretOne) {
  auto pipe = sys::make_pipe();
  ASSERT_TRUE(pipe.has_value());
  auto [sender, receiver] = make_output_queue();
  OutputWriter writer(std::move(receiver), pipe->write_end.get());
  std::string lines;
  lines.reserve(100000);
  lines = "{\"id\":1}\n{\"id\":2}\n";
  const std::size_t room = lines.capacity();
  std::string expected = lines;
  sender.send_lines(std::move(lines));
  const std::string secret(300000, 's');
  sender.send_secret(secret);
  // Not kept, being short: once it is written, so are the two before it, and each has been given
  // back or not.
  sender.send("last");
  expected += secret + "\nlast\n";
  writer.begin();
  std::string read;
  while (read.size() < expected.size()) {
    char buffer[65536];
    const ssize_t got = ::read(pipe->read_end.get(), buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    read.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(read, expected);
  const std::string first = sender.take_buffer();
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(first.capacity(), room);
  EXPECT_LT(sender.take_buffer().capacity(), std::size_t{4096});
  sender.release();
  writer.wait();
}

}  // namespace
}  // namespace tamrix
