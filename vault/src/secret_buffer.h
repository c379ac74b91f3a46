// SecretBuffer: the only place vault keeps secret bytes, wiped before its memory goes back.
#pragma once

#include <cstddef>
#include <span>

namespace tamrix::vault {

// Where a SecretBuffer gets its blocks and gives them back. Every block comes back already
// overwritten with zeros over its whole size. Tests substitute one that checks exactly that.
class SecretMemory {
 public:
  virtual ~SecretMemory() = default;
  // A block of `size` bytes, or nullptr when there is no memory.
  virtual void* allocate(std::size_t size) const = 0;
  // Takes back a block that `allocate` gave out, with the size it was asked for.
  virtual void release(void* block, std::size_t size) const = 0;
};

// Whole pages of their own, mapped for each block and unmapped on release, and left out of
// core dumps where the platform allows (see exclude_from_core_dumps): no other data shares a
// secret's pages, and the allocator keeps no copy of a secret in its free lists.
const SecretMemory& page_memory();

// A growable byte buffer for a secret. Its whole capacity, not only the bytes in use, is
// overwritten with zeros by a write the compiler may not drop before any block is released: on
// growth (the bytes are copied to a new block and the old one is zeroed), on wipe and on
// destruction. It never hands its bytes to a container that could reallocate behind its back.
// Move-only; a moved-from buffer is empty and holds no memory.
class SecretBuffer {
 public:
  explicit SecretBuffer(const SecretMemory& memory = page_memory()) : memory_(&memory) {}
  ~SecretBuffer() { wipe(); }
  SecretBuffer(SecretBuffer&& other) noexcept;
  SecretBuffer& operator=(SecretBuffer&& other) noexcept;
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;

  std::span<const unsigned char> bytes() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

  // Makes room for at least `capacity` bytes. False when memory runs out; the buffer is then
  // unchanged.
  [[nodiscard]] bool reserve(std::size_t capacity);
  // Adds `bytes` at the end. False when memory runs out; the buffer is then unchanged.
  [[nodiscard]] bool append(std::span<const unsigned char> bytes);

  // The reserved room after the bytes in use, to read into directly; `commit` then takes
  // `count` bytes of it into use.
  std::span<unsigned char> spare() { return {data_ + size_, capacity_ - size_}; }
  void commit(std::size_t count);

  // Drops the bytes from `size` on, overwriting them with zeros. Never grows the buffer.
  void truncate(std::size_t size);

  // Zeroes the whole capacity and releases it; the buffer is then empty.
  void wipe();

 private:
  const SecretMemory* memory_;
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tamrix::vault
