// VaultOutcome: what one run of the vault helper yields.
#pragma once

#include <string>
#include <variant>

namespace tamrix::account {

// The helper ended with status 0; `text` is all it wrote to standard output, invalid UTF-8
// replaced by U+FFFD, nothing trimmed.
struct VaultText {
  std::string text;
};

// The helper ended with status 4: nothing is stored under the key.
struct VaultNothing {};

// The helper could not be run or reported a failure; `message` is shown to the user as it is.
struct VaultFailure {
  std::string message;
};

using VaultOutcome = std::variant<VaultText, VaultNothing, VaultFailure>;

}  // namespace tamrix::account
