// Tests of the handoff from the reading thread to a waiting worker: an item goes to the one
// worker waiting or back to the giver, never both and never nowhere.
#include "main/batch_handoff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tamrix {
namespace {

using namespace std::chrono_literals;

// Move-only, as a lent batch is: a copy would not compile.
using Item = std::unique_ptr<int>;

// Long enough that a test's waiter never times out on a slow machine.
constexpr std::chrono::nanoseconds kLongWait = std::chrono::seconds(30);

void wait_until_waiting(const BatchHandoff<Item>& handoff) {
  while (!handoff.waiting()) std::this_thread::yield();
}

TEST(BatchHandoff, DeclinesWhatNoWorkerWaitsFor) {
  for (const std::chrono::nanoseconds wait : {std::chrono::nanoseconds::zero(), kLongWait}) {
    SCOPED_TRACE(wait.count());
    BatchHandoff<Item> handoff(wait);
    std::optional<Item> declined = handoff.give(std::make_unique<int>(7));
    ASSERT_TRUE(declined.has_value());
    ASSERT_NE(*declined, nullptr);
    EXPECT_EQ(**declined, 7);
  }
  // With no wait, a worker does not wait at all.
  BatchHandoff<Item> never(std::chrono::nanoseconds::zero());
  EXPECT_EQ(never.wait_for_next(), std::nullopt);
  EXPECT_FALSE(never.waiting());
}

TEST(BatchHandoff, GivesTheWaitingWorkerOneItemAndDeclinesTheNext) {
  BatchHandoff<Item> handoff(kLongWait);
  std::optional<Item> got;
  std::thread worker([&] { got = handoff.wait_for_next(); });
  wait_until_waiting(handoff);
  // A second worker does not wait beside the first.
  EXPECT_EQ(handoff.wait_for_next(), std::nullopt);
  EXPECT_EQ(handoff.give(std::make_unique<int>(1)), std::nullopt);
  // The first item is still on its way to the worker, or taken: this one is not kept.
  std::optional<Item> declined = handoff.give(std::make_unique<int>(2));
  worker.join();
  ASSERT_TRUE(got.has_value() && *got != nullptr);
  EXPECT_EQ(**got, 1);
  ASSERT_TRUE(declined.has_value() && *declined != nullptr);
  EXPECT_EQ(**declined, 2);
  EXPECT_FALSE(handoff.waiting());
}

TEST(BatchHandoff, AWaitThatRunsOutLeavesNothingBehind) {
  BatchHandoff<Item> handoff(1ms);
  EXPECT_EQ(handoff.wait_for_next(), std::nullopt);
  EXPECT_FALSE(handoff.waiting());
  std::optional<Item> declined = handoff.give(std::make_unique<int>(3));
  ASSERT_TRUE(declined.has_value() && *declined != nullptr);
  EXPECT_EQ(**declined, 3);
}

// A giver and several workers whose waits keep running out as items arrive: each item ends
// either declined or with exactly one worker.
TEST(BatchHandoff, EveryItemIsDeclinedOrTakenExactlyOnce) {
  constexpr int kItems = 20000;
  constexpr int kWorkers = 4;
  BatchHandoff<Item> handoff(20us);
  std::vector<std::atomic<int>> seen(kItems);
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  workers.reserve(kWorkers);
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      while (!done.load()) {
        if (std::optional<Item> got = handoff.wait_for_next()) {
          seen[static_cast<std::size_t>(**got)].fetch_add(1);
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  int declined = 0;
  for (int i = 0; i < kItems; ++i) {
    if (std::optional<Item> back = handoff.give(std::make_unique<int>(i))) {
      seen[static_cast<std::size_t>(**back)].fetch_add(1);
      ++declined;
    }
  }
  done.store(true);
  for (std::thread& worker : workers) worker.join();
  for (int i = 0; i < kItems; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)].load(), 1) << i;
  // Not a bound to meet, only a sign that both ways were taken: any split passes.
  RecordProperty("declined", declined);
}

}  // namespace
}  // namespace tamrix
