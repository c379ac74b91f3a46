// Store: the credential store interface that the command line works against.
#pragma once

#include <memory>
#include <span>

#include "credential.h"
#include "result.h"
#include "secret_buffer.h"
#include "store_error.h"

namespace tamrix::vault {

// One credential store, used by one run of the program from one thread. An operation never asks
// the user anything; a store that needs an answer first reports kStorageNotAccessible. None of
// the operations reports kInvalidKeyPart or kNoStore, which belong to the set-up of a run.
class Store {
 public:
  virtual ~Store() = default;

  // Stores `secret` (any bytes, kept exactly) under `key`, replacing what was there: a key never
  // ends up with two entries because of `set`. The store keeps no reference to `secret`.
  virtual Result<void, StoreError> set(const Credential& key,
                                       std::span<const unsigned char> secret) = 0;

  // Appends the secret stored under `key` to `secret`; kNotFound when there is none. The bytes
  // are returned as stored; telling text from other bytes is the caller's business. On failure
  // `secret` may hold part of the bytes, which its owner wipes as always.
  virtual Result<void, StoreError> get(const Credential& key, SecretBuffer& secret) = 0;

  // Removes every entry stored under `key`; kNotFound when there is none. (`delete` is taken.)
  virtual Result<void, StoreError> remove(const Credential& key) = 0;
};

// The store of the platform the program was built for, set up for one run without touching it
// yet. Defined by that platform's store file.
Result<std::unique_ptr<Store>, StoreError> open_platform_store();

}  // namespace tamrix::vault
