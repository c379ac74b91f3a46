// SecretBuffer: growth by copy-then-zero, and wiping that the optimiser cannot remove.
#include "secret_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cassert>
#include <cstring>
#include <limits>
#include <utility>

#include "core_dumps.h"
#include "secure_zero.h"

namespace tamrix::vault {
namespace {

class PageMemory final : public SecretMemory {
 public:
  PageMemory() : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {}

  void* allocate(std::size_t size) const override {
    // Leaves room for the rounding in pages_for, whose sum would otherwise wrap round to a tiny
    // length. Zero is refused because mmap rejects an empty mapping.
    if (size == 0 || size > std::numeric_limits<std::size_t>::max() - page_) return nullptr;
    std::size_t length = pages_for(size);
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    exclude_from_core_dumps(block, length);
    return block;
  }

  // Works out the mapped length again from `size`, so it must be the very size given to allocate;
  // SecretBuffer keeps that in `capacity_`.
  void release(void* block, std::size_t size) const override { munmap(block, pages_for(size)); }

 private:
  // Rounds up to whole pages: with pages of 4096 bytes, 1 and 4096 give 4096, and 4097 gives 8192.
  std::size_t pages_for(std::size_t size) const { return (size + page_ - 1) / page_ * page_; }

  std::size_t page_;
};

void zero(void* block, std::size_t size) {
  if (block != nullptr) secure_zero(block, size);
}

}  // namespace

const SecretMemory& page_memory() {
  static const PageMemory memory;
  return memory;
}

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : memory_(other.memory_),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
  if (this != &other) {
    // The old block must go back to the memory it came from, so this runs before `memory_` is
    // replaced. Without the self check, it would destroy the bytes being moved.
    wipe();
    memory_ = other.memory_;
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

bool SecretBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return true;
  // The old block is left alone until the new one exists, which is what keeps the buffer unchanged
  // on failure.
  auto* block = static_cast<unsigned char*>(memory_->allocate(capacity));
  if (block == nullptr) return false;
  if (size_ > 0) std::memcpy(block, data_, size_);
  // The new block's reserve is zeroed too, so that every byte a release later zeroes was
  // written by us, and nothing stale from the allocator is ever taken for part of a secret.
  std::memset(block + size_, 0, capacity - size_);
  zero(data_, capacity_);
  if (data_ != nullptr) memory_->release(data_, capacity_);
  data_ = block;
  capacity_ = capacity;
  return true;
}

// `bytes` must not point into this buffer: growth releases the old block before they are copied.
// With capacity 8 and 6 bytes in use, adding 5 needs 11 and reserves 16; an empty buffer reserves
// just what it needs.
bool SecretBuffer::append(std::span<const unsigned char> bytes) {
  if (bytes.empty()) return true;
  if (bytes.size() > std::numeric_limits<std::size_t>::max() - size_) return false;
  std::size_t needed = size_ + bytes.size();
  if (needed > capacity_) {
    // Doubling keeps the number of copies (and so of wiped blocks) logarithmic in the size.
    std::size_t grown =
        capacity_ > std::numeric_limits<std::size_t>::max() / 2 ? needed : capacity_ * 2;
    if (!reserve(grown > needed ? grown : needed)) return false;
  }
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ = needed;
  return true;
}

// The caller must already have written these bytes through `spare`.
void SecretBuffer::commit(std::size_t count) {
  assert(count <= capacity_ - size_);
  size_ += count;
}

void SecretBuffer::truncate(std::size_t size) {
  if (size >= size_) return;
  zero(data_ + size, size_ - size);
  size_ = size;
}

void SecretBuffer::wipe() {
  // Makes a repeated wipe harmless, as when a moved-from buffer is destroyed.
  if (data_ == nullptr) return;
  // Covers the capacity and not just `size_`, since bytes may have been written to the spare room
  // and never committed.
  zero(data_, capacity_);
  memory_->release(data_, capacity_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace tamrix::vault
