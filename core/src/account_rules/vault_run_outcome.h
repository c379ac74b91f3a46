// vault_run_outcome: what a vault helper run that ended yields, from how it ended and its output.
#pragma once

#include <string>

#include "account_rules/vault_outcome.h"

namespace tamrix::account {

// How the helper ended.
struct HelperEnd {
  bool signaled = false;
  // The exit status, or the number of the signal when `signaled`.
  int code = 0;
};

// Status 0: the output as text, each invalid UTF-8 sequence replaced by U+FFFD and nothing
// trimmed. Status 4: nothing stored, the output ignored. Any other status, or a signal: the
// failure "Secure credential storage unavailable. Unlock Keychain or enable Secret Service."
// `output` may hold the token: it is moved into the outcome when it is valid UTF-8, copied once
// when it must be repaired, and is left empty and wiped in every case.
VaultOutcome vault_run_outcome(HelperEnd end, std::string& output);

}  // namespace tamrix::account
