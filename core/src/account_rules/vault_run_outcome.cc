// The outcome of a vault helper run that ended.
#include "account_rules/vault_run_outcome.h"

#include <string_view>
#include <utility>
#include <variant>

#include "base/utf8.h"
#include "base/wipe.h"

namespace tamrix::account {
namespace {

constexpr std::string_view kHelperFailed =
    "Secure credential storage unavailable. Unlock Keychain or enable Secret Service.";
constexpr int kNothingStored = 4;

}  // namespace

VaultOutcome vault_run_outcome(HelperEnd end, std::string& output) {
  VaultOutcome outcome = VaultFailure{std::string(kHelperFailed)};
  if (!end.signaled && end.code == kNothingStored) {
    outcome = VaultNothing{};
  } else if (!end.signaled && end.code == 0) {
    // Valid output is handed on as it is, so the token is never copied; repairing makes one
    // copy, in a buffer that the replacements cannot outgrow (U+FFFD takes three bytes, for at
    // least one byte replaced).
    // The text is built where it stays: a temporary would keep the bytes of a short text behind.
    std::string& text = outcome.emplace<VaultText>().text;
    if (is_valid_utf8(output)) {
      text = std::move(output);
    } else {
      text.reserve(3 * output.size());
      append_replacing_invalid_utf8(output, text);
    }
  }
  // A short text moves by copying its bytes, and leaves them behind in `output`'s own buffer.
  wipe(output);
  return outcome;
}

}  // namespace tamrix::account
