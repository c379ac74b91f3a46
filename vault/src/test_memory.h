// CheckingMemory: a SecretMemory for tests that checks each block comes back zeroed, whole.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "secret_buffer.h"

namespace tamrix::vault::test {

// Hands out heap blocks and records them; a block that comes back with a byte not zero, with a
// size other than it was given, or that was never given, is a fault.
class CheckingMemory final : public SecretMemory {
 public:
  ~CheckingMemory() override;

  void* allocate(std::size_t size) const override;
  void release(void* block, std::size_t size) const override;

  // Blocks handed out and not yet back; blocks back so far; faults seen, one per line.
  std::size_t live() const { return blocks_.size(); }
  std::size_t released() const { return released_; }
  const std::string& faults() const { return faults_; }
  // Every later allocation fails.
  void refuse_from_now() { refuse_ = true; }

 private:
  mutable std::map<void*, std::size_t> blocks_;
  mutable std::size_t released_ = 0;
  mutable std::string faults_;
  bool refuse_ = false;
};

}  // namespace tamrix::vault::test
