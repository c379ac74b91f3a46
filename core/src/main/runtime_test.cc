// Tests of the worker pool's growth: bounded by its limit, every handler run once, and still
// serving when the system refuses threads.
#include "main/runtime.h"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "sys/processor_count.h"

namespace tamrix {
namespace {

constexpr int kPosters = 4;
constexpr int kPerPoster = 2000;
constexpr int kJobs = kPosters * kPerPoster;

// What the jobs of one run record: how often each ran, and on which threads.
struct Record {
  explicit Record(int jobs) : runs(static_cast<std::size_t>(jobs)) {}

  void ran(int job) {
    runs[static_cast<std::size_t>(job)].fetch_add(1);
    const std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
    if (++done == static_cast<int>(runs.size())) all_done.notify_all();
  }

  // False when the jobs have not all run within the limit.
  bool wait_all(std::chrono::seconds limit) {
    std::unique_lock lock(mutex);
    return all_done.wait_for(lock, limit, [&] { return done == static_cast<int>(runs.size()); });
  }

  std::vector<std::atomic<int>> runs;
  std::mutex mutex;
  std::condition_variable all_done;
  int done = 0;
  std::set<std::thread::id> threads;
};

// Every third job ends in a second handler it posts itself, and every hundredth after a short
// timer, as request tasks do.
void post_job(Runtime& runtime, Record& record, int job) {
  asio::post(runtime.executor(), [&runtime, &record, job] {
    if (job % 100 == 0) {
      auto timer =
          std::make_shared<asio::steady_timer>(runtime.executor(), std::chrono::milliseconds(5));
      timer->async_wait([timer, &record, job](const std::error_code&) { record.ran(job); });
    } else if (job % 3 == 0) {
      asio::post(runtime.executor(), [&record, job] { record.ran(job); });
    } else {
      record.ran(job);
    }
  });
}

// Several threads hand work to the pool at once while it grows, each telling it of every job.
// Returns the ids of the posting threads, on which the pool may have run some jobs itself.
std::set<std::thread::id> post_from_threads(Runtime& runtime, Record& record) {
  std::vector<std::thread> posters;
  std::mutex mutex;
  std::set<std::thread::id> ids;
  posters.reserve(kPosters);
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      {
        const std::lock_guard lock(mutex);
        ids.insert(std::this_thread::get_id());
      }
      for (int i = 0; i < kPerPoster; ++i) {
        post_job(runtime, record, p * kPerPoster + i);
        runtime.work_arrived();
        EXPECT_LE(runtime.running(), runtime.workers());
      }
    });
  }
  for (std::thread& poster : posters) poster.join();
  return ids;
}

void expect_each_ran_once(const Record& record) {
  for (std::size_t job = 0; job < record.runs.size(); ++job) {
    ASSERT_EQ(record.runs[job].load(), 1) << "job " << job;
  }
}

TEST(Runtime, StartsNoWorkerBeforeWorkArrives) {
  auto runtime = Runtime::create(PoolLimits{3, {}});
  ASSERT_TRUE(runtime.has_value()) << runtime.error();
  EXPECT_EQ((*runtime)->workers(), 3);
  EXPECT_EQ((*runtime)->running(), 0);
}

TEST(Runtime, GrowsToItsLimitAsWorkArrivesAndRunsEachJobOnce) {
  constexpr int kWorkers = 3;
  auto created = Runtime::create(PoolLimits{kWorkers, {}});
  ASSERT_TRUE(created.has_value()) << created.error();
  Runtime& runtime = **created;
  Record record(kJobs);
  const std::set<std::thread::id> posters = post_from_threads(runtime, record);
  ASSERT_TRUE(record.wait_all(std::chrono::seconds(60)));
  expect_each_ran_once(record);
  EXPECT_EQ(runtime.running(), kWorkers);
  // The jobs ran on the posting threads (those run before the first worker) and on no more
  // than kWorkers others.
  std::size_t workers_seen = 0;
  {
    const std::lock_guard lock(record.mutex);
    for (const std::thread::id id : record.threads) workers_seen += posters.count(id) == 0 ? 1 : 0;
  }
  EXPECT_LE(workers_seen, static_cast<std::size_t>(kWorkers));
}

// The first handler runs on the thread that hands it over, which is no worker; once a worker
// has started, a handler that only it can run (the calling thread is blocked) is on a worker.
TEST(Runtime, TellsItsWorkersFromTheThreadThatHandsThemWork) {
  auto created = Runtime::create(PoolLimits{1, {}});
  ASSERT_TRUE(created.has_value()) << created.error();
  Runtime& runtime = **created;
  EXPECT_FALSE(Runtime::on_worker());
  std::optional<bool> first;
  asio::post(runtime.executor(), [&first] { first = Runtime::on_worker(); });
  runtime.work_arrived();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(*first);
  ASSERT_EQ(runtime.running(), 1);
  std::promise<bool> later;
  asio::post(runtime.executor(), [&later] { later.set_value(Runtime::on_worker()); });
  runtime.work_arrived();
  EXPECT_TRUE(later.get_future().get());
}

TEST(Runtime, TheProcessorCountIsTheLimit) {
  auto runtime = Runtime::create();
  ASSERT_TRUE(runtime.has_value()) << runtime.error();
  // The processors of this process's affinity mask (under taskset, only those), not the machine's.
  EXPECT_EQ((*runtime)->workers(), sys::available_processors());
  EXPECT_EQ((*runtime)->running(), 0);
}

// The system lets the pool start only `allowed` threads; every job still runs exactly once, the
// last of them (without any worker) when the poster finishes.
class RefusedThreads : public testing::TestWithParam<int> {};

TEST_P(RefusedThreads, APoolThatCannotGrowStillRunsEveryJob) {
  const int allowed = GetParam();
  auto asked = std::make_shared<std::atomic<int>>(0);
  auto created = Runtime::create(PoolLimits{4, [asked, allowed] { return ++*asked <= allowed; }});
  ASSERT_TRUE(created.has_value()) << created.error();
  Runtime& runtime = **created;
  Record record(kJobs);
  post_from_threads(runtime, record);
  runtime.finish();
  ASSERT_TRUE(record.wait_all(std::chrono::seconds(60)));
  expect_each_ran_once(record);
  EXPECT_EQ(runtime.running(), allowed);
}

INSTANTIATE_TEST_SUITE_P(Allowed, RefusedThreads, testing::Values(0, 1, 2));

}  // namespace
}  // namespace tamrix
