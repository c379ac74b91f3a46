// Tests of the output queue's closing and discarding rules.
#include "main/output_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tamrix {
namespace {

// Everything the receiver gets until the queue reports that it is closed.
std::vector<std::string> receive_all(OutputReceiver& receiver) {
  std::vector<std::string> all;
  std::vector<OutputChunk> lines;
  while (receiver.receive(lines)) {
    EXPECT_FALSE(lines.empty());
    for (OutputChunk& line : lines) all.push_back((line.secret ? "secret " : "") + line.text);
    lines.clear();
  }
  return all;
}

TEST(OutputQueue, ClosesOnlyWhenTheLastSenderIsGoneAndKeepsWhatWasSent) {
  auto [sender, receiver] = make_output_queue();
  OutputSender task = sender.clone();
  sender.send("one");
  sender.send_secret("secret-bearing");
  sender.release();
  // The clone still holds the queue open: this line must arrive, and only then the end.
  std::thread later([task = std::move(task)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    task.send("two");
  });
  EXPECT_EQ(receive_all(receiver),
            (std::vector<std::string>{"one", "secret secret-bearing", "two"}));
  later.join();
  std::vector<OutputChunk> lines;
  EXPECT_FALSE(receiver.receive(lines));
}

TEST(OutputQueue, KeepsTheOrderOfEachSenderUnderConcurrentSends) {
  constexpr int kSenders = 8;
  constexpr int kLines = 2000;
  auto [sender, receiver] = make_output_queue();
  std::vector<std::thread> threads;
  threads.reserve(kSenders);
  for (int s = 0; s < kSenders; ++s) {
    threads.emplace_back([s, own = sender.clone()] {
      for (int i = 0; i < kLines; ++i) {
        own.send(std::to_string(s) + ":" + std::to_string(i));
      }
    });
  }
  sender.release();
  const std::vector<std::string> all = receive_all(receiver);
  for (std::thread& thread : threads) {
    thread.join();
  }
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kSenders * kLines));
  std::vector<int> next(kSenders, 0);
  for (const std::string& line : all) {
    const int s = std::stoi(line.substr(0, line.find(':')));
    const int i = std::stoi(line.substr(line.find(':') + 1));
    EXPECT_EQ(i, next[static_cast<std::size_t>(s)]) << line;
    next[static_cast<std::size_t>(s)] = i + 1;
  }
}

TEST(OutputQueue, SendingAfterTheReceiverIsGoneNeverWaits) {
  auto [sender, receiver] = make_output_queue();
  sender.send("dropped with the receiver");
  receiver.release();
  // Far more than any buffer would hold: a send that waited for room would hang here.
  const std::string line(4096, 'x');
  for (int i = 0; i < 100000; ++i) {
    sender.send(line);
  }
}

// Written buffers come back emptied with their room, the last given first, within a bound on
// how many are kept and on their length.
TEST(OutputQueue, HandsOutTheBuffersGivenBackWithinItsBounds) {
  auto queue = make_output_queue();
  OutputSender& sender = queue.first;
  OutputReceiver& receiver = queue.second;
  const auto given = [&receiver](std::size_t room) {
    std::string buffer(room, 'r');
    receiver.give_back(std::move(buffer));
  };
  // Too short to be worth keeping, and too long to keep.
  given(100);
  given(std::size_t{2} << 20);
  EXPECT_LT(sender.take_buffer().capacity(), std::size_t{4096});
  // Eighty given back, of which no more than the bound is kept: the first 64.
  for (std::size_t i = 0; i < 80; ++i) given(8192 + i);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < 80; ++i) {
    const std::string buffer = sender.take_buffer();
    EXPECT_TRUE(buffer.empty());
    if (buffer.capacity() < 8192) continue;
    // The last kept comes first: buffers 63, 62, ... in turn.
    EXPECT_GE(buffer.capacity(), std::size_t{8192} + 63 - kept);
    ++kept;
  }
  EXPECT_EQ(kept, 64U);
  // Once the receiver is gone, nothing more is kept, and taking still works.
  receiver.release();
  given(8192);
  EXPECT_LT(sender.take_buffer().capacity(), std::size_t{4096});
}

}  // namespace
}  // namespace tamrix
