// The cancel channel across threads: wake-ups before and during a wait, discards, expiry.
#include "account/cancel_channel.h"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "account/steady_wait_clock.h"
#include "fakes/worker_pool.h"

namespace tamrix::account {
namespace {

using namespace std::chrono_literals;
using fakes::start_on;
using fakes::WorkerPool;
using Wake = CancelReceiver::Wake;

// The product's clock: these waits run in real time, across threads.
const SteadyWaitClock kClock;

// The coroutine keeps `receiver` by reference, so the channel must stay in scope and unmoved until
// the future is ready; `until` is copied into the coroutine's frame.
asio::awaitable<Wake> wait_on(CancelReceiver& receiver, LoginClock::time_point until) {
  auto wake = co_await receiver.wait_for_change(until);
  co_return wake;
}

// The wait runs on a pool of four threads, as in the service.
std::future<Wake> start_wait(WorkerPool& pool, CancelReceiver& receiver,
                             LoginClock::time_point until) {
  // The future lets the test's own thread block with a time limit while the pool runs the wait.
  return start_on(pool.executor(), wait_on(receiver, until));
}

// The signal raises the count first and then posts the timer's cancel to the strand, so the loop
// in wait_on_strand finds the change when it resumes and doesn't arm the timer again.
TEST(CancelChannel, SignalFromAnotherThreadWakesASuspendedWaitAtOnce) {
  WorkerPool pool;
  CancelChannel channel = make_cancel_channel(pool.executor(), kClock);
  const auto begun = LoginClock::now();
  // The deadline of 60 s lies well beyond the 20 s allowed below, so a lost wake-up fails the test
  // instead of passing as an expiry.
  std::future<Wake> wait = start_wait(pool, channel.receiver, begun + 60s);
  // The signal comes from a thread of its own, well after the wait has suspended.
  std::thread signaller([&channel] {
    std::this_thread::sleep_for(100ms);
    channel.sender->signal();
  });
  ASSERT_EQ(wait.wait_for(20s), std::future_status::ready);
  signaller.join();
  const Wake wake = wait.get();
  EXPECT_TRUE(wake.changed);
  EXPECT_FALSE(wake.elapsed);
  EXPECT_LT(LoginClock::now() - begun, 20s);
}

// Either flag, the count of signals or `closed`, makes the loop's condition false on its first
// look, so the wait returns without arming the timer.
TEST(CancelChannel, ChangeBeforeTheWaitIsSeenAtOnce) {
  WorkerPool pool;
  {
    CancelChannel channel = make_cancel_channel(pool.executor(), kClock);
    channel.sender->signal();
    std::future<Wake> wait = start_wait(pool, channel.receiver, LoginClock::now() + 60s);
    ASSERT_EQ(wait.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(wait.get().changed);
  }
  {
    CancelChannel channel = make_cancel_channel(pool.executor(), kClock);
    // This is the sender's last owner, so its destructor runs here and sets `closed` before
    // reset() returns; the next line needs no wake-up to have run.
    channel.sender.reset();  // discarded
    EXPECT_TRUE(channel.receiver.changed());
    std::future<Wake> wait = start_wait(pool, channel.receiver, LoginClock::now() + 60s);
    ASSERT_EQ(wait.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(wait.get().changed);
  }
}

TEST(CancelChannel, DiscardingTheSenderWakesTheWait) {
  WorkerPool pool;
  CancelChannel channel = make_cancel_channel(pool.executor(), kClock);
  // With the latest time there is as the deadline, only closing the channel can end this wait.
  std::future<Wake> wait = start_wait(pool, channel.receiver, LoginClock::time_point::max());
  std::thread discarder([&channel] {
    std::this_thread::sleep_for(100ms);
    channel.sender.reset();
  });
  ASSERT_EQ(wait.wait_for(20s), std::future_status::ready);
  discarder.join();
  const Wake wake = wait.get();
  EXPECT_TRUE(wake.changed);
  EXPECT_FALSE(wake.elapsed);
}

TEST(CancelChannel, WaitEndsWhenTheTimeComesWithoutAChange) {
  WorkerPool pool;
  CancelChannel channel = make_cancel_channel(pool.executor(), kClock);
  const auto until = LoginClock::now() + 200ms;
  std::future<Wake> wait = start_wait(pool, channel.receiver, until);
  ASSERT_EQ(wait.wait_for(20s), std::future_status::ready);
  const Wake wake = wait.get();
  EXPECT_TRUE(wake.elapsed);
  EXPECT_FALSE(wake.changed);
  EXPECT_GE(LoginClock::now(), until);

  // A time already past ends the wait at once; the channel stays usable.
  std::future<Wake> past = start_wait(pool, channel.receiver, LoginClock::now() - 1s);
  ASSERT_EQ(past.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(past.get().elapsed);
  channel.sender->signal();
  // Only the receiver's destructor clears `receiving`; the end of a wait doesn't, so signal()
  // still counts here after two finished waits.
  EXPECT_TRUE(channel.receiver.changed());
}

// Over the rounds the signal may land before the first look at the flags, between that look and
// the arming of the timer, or after the wait has suspended. The strand keeps the cancel out of the
// middle case.
TEST(CancelChannel, SignalRacingTheStartOfTheWaitIsNeverLost) {
  WorkerPool pool;
  for (int i = 0; i < 200; ++i) {
    CancelChannel channel = make_cancel_channel(pool.executor(), kClock);
    // The thread holds a copy of the pointer and the channel keeps its own until the round ends,
    // so the sender isn't discarded meanwhile: `changed` can come only from the signal.
    std::thread signaller([sender = channel.sender] { sender->signal(); });
    std::future<Wake> wait = start_wait(pool, channel.receiver, LoginClock::time_point::max());
    ASSERT_EQ(wait.wait_for(20s), std::future_status::ready) << "round " << i;
    signaller.join();
    EXPECT_TRUE(wait.get().changed);
  }
}

TEST(CancelChannel, SenderOutlivesTheReceiver) {
  WorkerPool pool;
  std::shared_ptr<CancelSender> sender;
  {
    CancelChannel channel = make_cancel_channel(pool.executor(), kClock);
    // The copy keeps the shared state alive when the channel goes out of scope, while the
    // receiver's destructor clears `receiving`, which makes signal() return early.
    sender = channel.sender;
  }
  // Nothing waits any more: signalling and discarding do nothing, from any thread.
  std::thread other([&sender] { sender->signal(); });
  // The thread reads `sender` by reference, so it must be finished before reset() changes that
  // pointer below.
  other.join();
  sender->signal();
  sender.reset();
}

}  // namespace
}  // namespace tamrix::account
