// DescriptorHolders: what a shortage leads to, who is woken by the end of a hold, and the probe
// for free descriptors.
#include "sys_async/descriptor_holders.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "fakes/full_descriptor_table.h"

namespace tamrix::sys {
namespace {

// The second case pins the order of the checks: with 4 ended against 3 seen the answer is kRetry
// although nothing is in flight, since an end after the attempt began is worth another try.
TEST(DescriptorHolders, ShortageStepRetriesWaitsOrFails) {
  const struct {
    const char* name;
    std::uint64_t seen;
    std::uint64_t ended;
    std::size_t in_flight;
    ShortageStep expected;
  } cases[] = {
      {"a holder ended since the attempt began", 3, 4, 2, ShortageStep::kRetry},
      {"one ended and none is left", 3, 4, 0, ShortageStep::kRetry},
      {"others in flight", 3, 3, 1, ShortageStep::kWait},
      {"none of ours in flight", 3, 3, 0, ShortageStep::kFail},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortage_step(c.seen, c.ended, c.in_flight), c.expected) << c.name;
  }
}

TEST(DescriptorHolders, ShortageIsEmfileOrEnfile) {
  EXPECT_TRUE(is_descriptor_shortage(EMFILE));
  EXPECT_TRUE(is_descriptor_shortage(ENFILE));
  EXPECT_FALSE(is_descriptor_shortage(ENOMEM));
  EXPECT_FALSE(is_descriptor_shortage(EACCES));
}

TEST(DescriptorHolders, EndOfAHoldWakesACoroutineWaitingForIt) {
  auto holders = std::make_shared<DescriptorHolders>();
  DescriptorHolders::Hold hold = holders->hold();
  // Taking a hold leaves the ended count alone, so `seen` is 0 with one hold in flight, which
  // makes the step kWait.
  const std::uint64_t seen = holders->ended();
  EXPECT_EQ(holders->step(seen), ShortageStep::kWait);

  asio::io_context io;
  bool woken = false;
  asio::co_spawn(
      io,
      [holders, seen, &woken]() -> asio::awaitable<void> {
        co_await holders->next_end(seen);
        woken = true;
      },
      [](const std::exception_ptr& error) { EXPECT_FALSE(error); });
  // Runs the coroutine up to its suspension in next_end, so that its wake-up is queued before the
  // release below. Released earlier, the hold would send after_end down its immediate path
  // instead.
  io.poll();
  EXPECT_FALSE(woken);

  hold.release();
  // The release only sends into the channel; the coroutine resumes here, on the thread that runs
  // `io`.
  io.run();
  EXPECT_TRUE(woken);
  EXPECT_EQ(holders->ended(), seen + 1);
}

TEST(DescriptorHolders, WithNoneInFlightAShortageFailsAndNothingWaits) {
  auto holders = std::make_shared<DescriptorHolders>();
  const std::uint64_t seen = holders->ended();
  EXPECT_EQ(holders->step(seen), ShortageStep::kFail);
  bool woken = false;
  // The wake-up must run inside this call: if it were queued, no hold would be left to end and run
  // it.
  holders->after_end(seen, [&woken] { woken = true; });
  EXPECT_TRUE(woken);
}

TEST(DescriptorHolders, AnEndBeforeTheWaitWakesAtOnce) {
  auto holders = std::make_shared<DescriptorHolders>();
  DescriptorHolders::Hold first = holders->hold();
  DescriptorHolders::Hold second = holders->hold();
  const std::uint64_t seen = holders->ended();
  // `second` stays in flight, so the immediate wake-up below can come only from the ended count
  // having moved from 0 to 1, not from an empty in-flight count.
  first.release();
  EXPECT_EQ(holders->step(seen), ShortageStep::kRetry);
  bool woken = false;
  holders->after_end(seen, [&woken] { woken = true; });
  EXPECT_TRUE(woken);
}

TEST(DescriptorHolders, EachEndWakesAFewAndTheLastWakesAll) {
  auto holders = std::make_shared<DescriptorHolders>();
  std::vector<DescriptorHolders::Hold> holds;
  holds.reserve(3);
  for (int i = 0; i < 3; ++i) holds.push_back(holders->hold());
  // 4 * 2 + 3 = 11 waiters: after one end wakes 4, the 7 left still exceed the share of a single
  // end, so the last check can tell "all" from "a few".
  const std::size_t waiting = DescriptorHolders::kWokenPerEnd * 2 + 3;
  int woken = 0;
  for (std::size_t i = 0; i < waiting; ++i) {
    holders->after_end(holders->ended(), [&woken] { ++woken; });
  }
  EXPECT_EQ(woken, 0);

  // An end that freed nothing, with others still in flight, wakes nobody.
  holds[0].release_unused();
  EXPECT_EQ(woken, 0);
  // One hold stays in flight after this, so the limit applies: min(11, 4) are woken.
  holds[1].release();
  EXPECT_EQ(woken, static_cast<int>(DescriptorHolders::kWokenPerEnd));
  // The last one, even unused, leaves nothing in flight that could wake the rest later.
  holds[2].release_unused();
  EXPECT_EQ(woken, static_cast<int>(waiting));
}

TEST(DescriptorHolders, ProbeSeesWhetherThereIsRoom) {
  if (const char* why = fakes::FullDescriptorTable::unusable()) GTEST_SKIP() << why;
  EXPECT_TRUE(has_free_descriptors(4));
  fakes::FullDescriptorTable table;
  EXPECT_FALSE(has_free_descriptors(1));
  // Room for exactly two tests the boundary: a probe for 2 fits, while a probe for 3 fails on its
  // third copy and must still close the first two.
  table.free(2);
  EXPECT_TRUE(has_free_descriptors(2));
  EXPECT_FALSE(has_free_descriptors(3));
  // The probe leaves the room it found.
  EXPECT_TRUE(has_free_descriptors(2));
}

}  // namespace
}  // namespace tamrix::sys
