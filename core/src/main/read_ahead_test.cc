// Tests of how many batches the reading thread may have out at once.
#include "main/read_ahead.h"

#include <gtest/gtest.h>

namespace tamrix {
namespace {

TEST(ReadAheadBatches, FourPerWorkerWithinTheCapAndNeverFewerThanTwo) {
  constexpr std::size_t kCap = kReadAheadBytes / kBatchBytes;
  static_assert(kCap >= 2, "the cap leaves room for the batch being read and the next");
  const struct {
    int workers;
    std::size_t batches;
  } cases[] = {
      // No worker count (a failed query) still reads: as for one worker.
      {-1, kBatchesPerWorker},
      {0, kBatchesPerWorker},
      {1, kBatchesPerWorker},
      {2, 2 * kBatchesPerWorker},
      {4, 4 * kBatchesPerWorker},
      {static_cast<int>(kCap / kBatchesPerWorker), kCap},
      {static_cast<int>(kCap / kBatchesPerWorker) + 1, kCap},
      {64, kCap},
      {1024, kCap},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_ahead_batches(c.workers), c.batches) << c.workers << " workers";
  }
  // What the cap means in memory: the input read ahead stays within it, on any machine.
  EXPECT_LE(read_ahead_batches(1 << 20) * kBatchBytes, kReadAheadBytes);
}

}  // namespace
}  // namespace tamrix
