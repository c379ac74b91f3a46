// CheckingMemory over malloc and free.
#include "test_memory.h"

#include <cstdlib>

namespace tamrix::vault::test {

// Records each block handed out with its size and checks every release against that record,
// gathering faults as text so that a test can carry on and read them later. Blocks still out are
// freed here without a fault, so a leak shows only in live().
CheckingMemory::~CheckingMemory() {
  for (const auto& [block, size] : blocks_) std::free(block);
}

void* CheckingMemory::allocate(std::size_t size) const {
  if (refuse_) return nullptr;
  void* block = std::malloc(size);
  if (block != nullptr) blocks_[block] = size;
  return block;
}

void CheckingMemory::release(void* block, std::size_t size) const {
  auto found = blocks_.find(block);
  if (found == blocks_.end()) {
    faults_ += "released a block it was never given\n";
    return;
  }
  if (found->second != size) faults_ += "released a block with another size\n";
  const auto* bytes = static_cast<const unsigned char*>(block);
  // Runs to the recorded size, not the one passed in, so a wrong size cannot lead it past the
  // block's end.
  for (std::size_t i = 0; i < found->second; ++i) {
    if (bytes[i] != 0) {
      faults_ += "released a block not zeroed at byte " + std::to_string(i) + " of " +
                 std::to_string(found->second) + "\n";
      break;
    }
  }
  blocks_.erase(found);
  ++released_;
  std::free(block);
}

}  // namespace tamrix::vault::test
