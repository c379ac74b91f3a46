// SecretServiceStore: the credential store on Linux desktops, through libsecret's item API.
#pragma once

#include <libsecret/secret.h>

#include <memory>

#include "store.h"

namespace tamrix::vault {

// One item per key, found by two attributes holding the service and the account, in any
// collection; new items go to the default collection. Locked collections are never unlocked
// (that would mean a prompt): a locked match, or a missing or locked default collection, is
// kStorageNotAccessible, and so is any failure to reach the service at all. Nothing is contacted
// before the first operation. Single-threaded, as libsecret's synchronous calls are used.
class SecretServiceStore final : public Store {
 public:
  SecretServiceStore() = default;
  ~SecretServiceStore() override;
  SecretServiceStore(const SecretServiceStore&) = delete;
  SecretServiceStore& operator=(const SecretServiceStore&) = delete;

  Result<void, StoreError> set(const Credential& key,
                               std::span<const unsigned char> secret) override;
  Result<void, StoreError> get(const Credential& key, SecretBuffer& secret) override;
  Result<void, StoreError> remove(const Credential& key) override;

 private:
  struct Unref {
    void operator()(SecretService* service) const { g_object_unref(service); }
  };

  // Whether connect opens the encrypted session (kOpen), or leaves it to the caller (kLater).
  enum class Session { kOpen, kLater };

  // The connection, made on first use; with kOpen, with its encrypted session open.
  Result<SecretService*, StoreError> connect(Session session);

  std::unique_ptr<SecretService, Unref> service_;
};

}  // namespace tamrix::vault
