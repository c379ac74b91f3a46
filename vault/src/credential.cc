// make_credential: the checks on a key that need no store.
#include "credential.h"

#include <optional>

#include "utf8.h"

namespace tamrix::vault {
namespace {

constexpr char kEmpty[] = "cannot be empty";
// Stores take their attributes as UTF-8 strings, and tamrix-core only ever passes text; bytes
// that are not text are refused here rather than handed to a store in some mangled form.
constexpr char kNotText[] = "must be valid UTF-8";

std::optional<StoreError> check_part(std::string_view value, const char* name) {
  if (value.empty()) return StoreError::invalid_key_part(name, kEmpty);
  if (!is_valid_utf8(value)) return StoreError::invalid_key_part(name, kNotText);
  return std::nullopt;
}

}  // namespace

Result<Credential, StoreError> make_credential(std::string_view service, std::string_view account) {
  if (auto error = check_part(service, "service")) return unexpected(std::move(*error));
  if (auto error = check_part(account, "user")) return unexpected(std::move(*error));
  return Credential{std::string(service), std::string(account)};
}

}  // namespace tamrix::vault
