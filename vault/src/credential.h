// Credential: the (service, account) pair that names one secret in the store.
#pragma once

#include <string>
#include <string_view>

#include "result.h"
#include "store_error.h"

namespace tamrix::vault {

// A credential key whose parts have passed `make_credential`: both non-empty UTF-8 text. The
// parts reach the store exactly as given: no case folding, trimming or normalisation.
struct Credential {
  std::string service;
  std::string account;
};

// Checks the two texts without reaching any store. Fails with kInvalidKeyPart: for the service
// first (named "service"), then for the account (named "user", as users know it), so an empty
// service is reported even when the account is empty too.
Result<Credential, StoreError> make_credential(std::string_view service, std::string_view account);

}  // namespace tamrix::vault
