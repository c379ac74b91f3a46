// TimedStore: start the deadline, call through, stop it.
#include "timed_store.h"

#include "deadline.h"

namespace tamrix::vault {

// Each operation starts the deadline, calls the wrapped store and hands back its outcome, success
// or error, unchanged. The outcome waits in a local because stop_deadline must run before the
// return; otherwise the caller's next steps would be timed too.
Result<void, StoreError> TimedStore::set(const Credential& key,
                                         std::span<const unsigned char> secret) {
  start_deadline(limit_);
  Result<void, StoreError> outcome = store_->set(key, secret);
  stop_deadline();
  return outcome;
}

Result<void, StoreError> TimedStore::get(const Credential& key, SecretBuffer& secret) {
  start_deadline(limit_);
  Result<void, StoreError> outcome = store_->get(key, secret);
  stop_deadline();
  return outcome;
}

Result<void, StoreError> TimedStore::remove(const Credential& key) {
  start_deadline(limit_);
  Result<void, StoreError> outcome = store_->remove(key);
  stop_deadline();
  return outcome;
}

}  // namespace tamrix::vault
