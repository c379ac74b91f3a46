// KeychainStore: the credential store on macOS, the user's default keychain.
#pragma once

#include "store.h"

namespace tamrix::vault {

// One generic-password item per key (service and account attributes, the secret as password
// data) in the default keychain of the user preference domain, looked up afresh by every
// operation. Keychain status codes become store errors: item not found is kNotFound; the
// statuses that say the keychain cannot be used (invalid, missing, read-only, no default,
// owner edit, write permission) are kStorageNotAccessible; every other is kPlatformFailure.
// The platform text is the system's message for the status, or "error code N" without one.
class KeychainStore final : public Store {
 public:
  Result<void, StoreError> set(const Credential& key,
                               std::span<const unsigned char> secret) override;
  Result<void, StoreError> get(const Credential& key, SecretBuffer& secret) override;
  Result<void, StoreError> remove(const Credential& key) override;
};

}  // namespace tamrix::vault
