// How far the reading thread may read ahead of the workers: the size of a batch of request lines
// and how many batches may be out of the pool at once.
#pragma once

#include <algorithm>
#include <cstddef>

namespace tamrix {

// Lines are gathered up to this many bytes while more input is ready at once: a batch goes once
// the next read would take it past this, so that its buffer, which grows by doubling, stays at
// this size. A batch of many reads costs one post and one wake-up of a worker, and the reading
// thread's share of the work falls with it.
inline constexpr std::size_t kBatchBytes = std::size_t{128} * 1024;

// Batches out of the pool at once, per worker: the one being read, those waiting for a worker
// and those being answered. Enough for every worker to find one waiting when it is done with its
// own, so that the reader waiting for a batch to come back does not leave workers idle.
inline constexpr std::size_t kBatchesPerWorker = 4;

// The most input, in batches, read but not yet started, whatever the number of workers. The
// reading thread fills a batch faster than a worker answers one, but not many times faster: on a
// machine with many processors the workers it keeps busy need far fewer batches than four each,
// and the memory of the rest would only be held. With 15 processors answering a fast client
// from a file, 3 MiB (24 batches) kept the same throughput as 4 MiB with about 1 MB less peak
// memory; 2 MiB cost a tenth of the throughput.
inline constexpr std::size_t kReadAheadBytes = std::size_t{3} * 1024 * 1024;

// How many batches may be out of the pool at once for `workers` workers: kBatchesPerWorker
// each, within kReadAheadBytes, and never fewer than 2, the batch being read and the one it
// moves its unended piece to.
constexpr std::size_t read_ahead_batches(int workers) {
  const std::size_t wanted = kBatchesPerWorker * static_cast<std::size_t>(std::max(workers, 1));
  return std::max<std::size_t>(std::min(wanted, kReadAheadBytes / kBatchBytes), 2);
}

}  // namespace tamrix
