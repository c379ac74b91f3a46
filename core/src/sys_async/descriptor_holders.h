// DescriptorHolders: the operations of ours that hold descriptors, and waiting for one to end when
// the process has run out of them.
#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tamrix::sys {

// True for the errno values that mean the descriptor table (the process's or the system's) is
// full: EMFILE and ENFILE.
bool is_descriptor_shortage(int error_number);

// False when `count` more descriptors cannot be opened at this moment for want of room (EMFILE,
// ENFILE); they are opened and closed again at once to find out. Other threads may take or free
// descriptors meanwhile, so the answer is a forecast, for work whose own failures carry no errno.
bool has_free_descriptors(int count);

// What an operation does after it met a full descriptor table.
enum class ShortageStep {
  // A holder has ended since the attempt began: try again at once.
  kRetry,
  // Others of ours still hold descriptors: wait for the next of them to end, then try again.
  kWait,
  // None of ours is in flight, so waiting would never end: fail as without the wait.
  kFail,
};

// The step for an attempt that began when `seen` holders had ended, now that `ended` have and
// `in_flight` others are running.
ShortageStep shortage_step(std::uint64_t seen, std::uint64_t ended, std::size_t in_flight);

// Counts the operations in flight that hold descriptors (a vault run with its pipes, an HTTP
// transfer with its connection) and wakes, when one of them ends, the operations that found the
// descriptor table full while it ran. One object serves the whole process: the account service
// creates it and the HTTP client and the vault client share it. Every member may be called from
// any thread.
//
// The pattern, for an operation that may meet EMFILE or ENFILE:
//   seen = holders->ended(); attempt; on a shortage, take shortage_step(seen, ...) through
//   step(seen): kRetry tries again, kWait awaits next_end(seen) (or registers after_end) and then
//   tries again, kFail gives up. Once the attempt succeeds, hold() for as long as the
//   descriptors stay open.
class DescriptorHolders : public std::enable_shared_from_this<DescriptorHolders> {
 public:
  // One operation's share of the count, from hold() until it is destroyed or released.
  // Move-only.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    // As release().
    ~Hold();

    // The operation has closed its descriptors: the count goes down and waiters are woken.
    void release();
    // The operation ends having opened nothing (its own attempt met the shortage): the count goes
    // down, and waiters are woken only if none of ours is left in flight, since nothing was
    // freed for them.
    void release_unused();

   private:
    friend class DescriptorHolders;
    explicit Hold(std::shared_ptr<DescriptorHolders> holders) : holders_(std::move(holders)) {}

    std::shared_ptr<DescriptorHolders> holders_;
  };

  // Create through std::make_shared: each Hold shares the object.
  DescriptorHolders() = default;
  DescriptorHolders(const DescriptorHolders&) = delete;
  DescriptorHolders& operator=(const DescriptorHolders&) = delete;

  Hold hold();

  // How many holds have ended so far; taken before an attempt, it names the ends that the
  // attempt could not yet have profited from.
  std::uint64_t ended() const;
  // shortage_step for an attempt begun at `seen`, with the holds now in flight.
  ShortageStep step(std::uint64_t seen) const;

  // Calls `wake` once, after the first end of a hold past `seen`: at once, on this thread, when
  // one has happened already or none of ours is in flight any more; otherwise later, on the thread
  // that ends the hold, so `wake` must be quick and must not block (post the real work). Each end
  // wakes the few longest waiting (kWokenPerEnd), which is what one end frees room for; the last
  // hold in flight ending wakes them all, so that none waits for an end that will never come.
  void after_end(std::uint64_t seen, std::function<void()> wake);
  // The same for a coroutine: completes after the first end past `seen`, holding no thread
  // meanwhile.
  asio::awaitable<void> next_end(std::uint64_t seen);

  // A vault run frees three descriptors, a transfer one or two.
  static constexpr std::size_t kWokenPerEnd = 4;

 private:
  void end_hold(bool freed);

  mutable std::mutex mutex_;
  std::size_t in_flight_ = 0;
  std::uint64_t ended_ = 0;
  std::deque<std::function<void()>> waiters_;
};

}  // namespace tamrix::sys
