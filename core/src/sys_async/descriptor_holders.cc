// DescriptorHolders: a count under a mutex and a queue of wake-ups, run outside it.
#include "sys_async/descriptor_holders.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <system_error>
#include <utility>
#include <vector>

namespace tamrix::sys {

bool is_descriptor_shortage(int error_number) {
  return error_number == EMFILE || error_number == ENFILE;
}

bool has_free_descriptors(int count) {
  std::vector<int> opened;
  opened.reserve(static_cast<std::size_t>(count));
  bool free = true;
  for (int i = 0; i < count; ++i) {
    // Standard error is always open in this process; its copies land wherever there is room.
    const int copy = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
      free = !is_descriptor_shortage(errno);
      break;
    }
    opened.push_back(copy);
  }
  for (const int fd : opened) ::close(fd);
  return free;
}

ShortageStep shortage_step(std::uint64_t seen, std::uint64_t ended, std::size_t in_flight) {
  if (ended != seen) return ShortageStep::kRetry;
  if (in_flight > 0) return ShortageStep::kWait;
  return ShortageStep::kFail;
}

DescriptorHolders::Hold::Hold(Hold&& other) noexcept : holders_(std::move(other.holders_)) {}

DescriptorHolders::Hold& DescriptorHolders::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    holders_ = std::move(other.holders_);
  }
  return *this;
}

DescriptorHolders::Hold::~Hold() { release(); }

void DescriptorHolders::Hold::release() {
  if (auto holders = std::move(holders_)) holders->end_hold(true);
}

void DescriptorHolders::Hold::release_unused() {
  if (auto holders = std::move(holders_)) holders->end_hold(false);
}

DescriptorHolders::Hold DescriptorHolders::hold() {
  {
    const std::lock_guard lock(mutex_);
    ++in_flight_;
  }
  return Hold(shared_from_this());
}

std::uint64_t DescriptorHolders::ended() const {
  const std::lock_guard lock(mutex_);
  return ended_;
}

ShortageStep DescriptorHolders::step(std::uint64_t seen) const {
  const std::lock_guard lock(mutex_);
  return shortage_step(seen, ended_, in_flight_);
}

void DescriptorHolders::after_end(std::uint64_t seen, std::function<void()> wake) {
  {
    const std::lock_guard lock(mutex_);
    // With nothing in flight no end is coming; the caller's next attempt decides.
    if (ended_ == seen && in_flight_ > 0) {
      waiters_.push_back(std::move(wake));
      return;
    }
  }
  wake();
}

asio::awaitable<void> DescriptorHolders::next_end(std::uint64_t seen) {
  using Signal = asio::experimental::concurrent_channel<void(std::error_code, bool)>;
  const auto executor = co_await asio::this_coro::executor;
  // Shared with the wake-up, which may run after this coroutine has been torn down.
  auto signal = std::make_shared<Signal>(executor, 1);
  after_end(seen, [signal] { static_cast<void>(signal->try_send(std::error_code(), true)); });
  const auto received =
      co_await signal->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  static_cast<void>(received);
}

void DescriptorHolders::end_hold(bool freed) {
  std::vector<std::function<void()>> woken;
  {
    const std::lock_guard lock(mutex_);
    --in_flight_;
    if (freed) ++ended_;
    std::size_t count = 0;
    if (in_flight_ == 0) {
      count = waiters_.size();
    } else if (freed) {
      count = std::min(waiters_.size(), kWokenPerEnd);
    }
    woken.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      woken.push_back(std::move(waiters_.front()));
      waiters_.pop_front();
    }
  }
  // Outside the lock: a wake-up may register again at once.
  for (auto& wake : woken) wake();
}

}  // namespace tamrix::sys
