// TimedStore: a Store whose every operation runs under the run deadline.
#pragma once

#include <chrono>
#include <memory>
#include <utility>

#include "store.h"

namespace tamrix::vault {

// Passes each operation on to the store it wraps, with the deadline running from the call to
// its return: only waiting for the store is timed, never reading the secret from a slow writer
// or writing it to a slow reader. prepare_deadline must have run. One operation at a time.
class TimedStore final : public Store {
 public:
  TimedStore(std::unique_ptr<Store> store, std::chrono::seconds limit)
      : store_(std::move(store)), limit_(limit) {}

  Result<void, StoreError> set(const Credential& key,
                               std::span<const unsigned char> secret) override;
  Result<void, StoreError> get(const Credential& key, SecretBuffer& secret) override;
  Result<void, StoreError> remove(const Credential& key) override;

 private:
  std::unique_ptr<Store> store_;
  std::chrono::seconds limit_;
};

}  // namespace tamrix::vault
