// StoreError: the fixed sentences around each kind of store failure.
#include "store_error.h"

#include <utility>

namespace tamrix::vault {
namespace {

constexpr char kNotAccessiblePrefix[] = "Couldn't access platform storage: ";
constexpr char kPlatformFailurePrefix[] = "Platform failure: ";
constexpr char kNotText[] = "Password data is not valid UTF-8";
constexpr char kNoStore[] = "No default store has been set, so cannot search or create entries";

// The error goes out as one line on standard error, and a reader takes the first line for the
// whole message; so a line break inside the platform's text is written as a space.
std::string on_one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

StoreError StoreError::not_found() { return {StoreErrorKind::kNotFound, {}, {}}; }

StoreError StoreError::storage_not_accessible(std::string platform_text) {
  return {StoreErrorKind::kStorageNotAccessible, std::move(platform_text), {}};
}

StoreError StoreError::platform_failure(std::string platform_text) {
  return {StoreErrorKind::kPlatformFailure, std::move(platform_text), {}};
}

StoreError StoreError::stored_data_not_text() {
  return {StoreErrorKind::kStoredDataNotText, {}, {}};
}

StoreError StoreError::invalid_key_part(std::string part, std::string reason) {
  return {StoreErrorKind::kInvalidKeyPart, std::move(part), std::move(reason)};
}

StoreError StoreError::no_store() { return {StoreErrorKind::kNoStore, {}, {}}; }

std::string StoreError::text() const {
  switch (kind_) {
    case StoreErrorKind::kNotFound:
      return {};
    case StoreErrorKind::kStorageNotAccessible:
      return kNotAccessiblePrefix + on_one_line(first_);
    case StoreErrorKind::kPlatformFailure:
      return kPlatformFailurePrefix + on_one_line(first_);
    case StoreErrorKind::kStoredDataNotText:
      return kNotText;
    case StoreErrorKind::kInvalidKeyPart:
      return "Value of '" + first_ + "' is invalid: " + second_;
    case StoreErrorKind::kNoStore:
      return kNoStore;
  }
  return {};
}

}  // namespace tamrix::vault
