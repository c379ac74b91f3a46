// StoreError: why a credential store operation failed, and the text the user is shown for it.
#pragma once

#include <string>
#include <utility>

namespace tamrix::vault {

enum class StoreErrorKind {
  kNotFound,              // nothing stored under the key; never printed
  kStorageNotAccessible,  // the store exists but cannot be used now (locked, missing, no bus)
  kPlatformFailure,       // any other failure the platform reports
  kStoredDataNotText,     // the stored bytes are not valid UTF-8
  kInvalidKeyPart,        // the service or the account was refused before reaching the store
  kNoStore,               // no store could be set up for this run
};

// A store error. Its text is fixed for each kind apart from the platform's own words, which
// travel unchanged (they are the system's description, in the system's language) except that
// their line breaks become spaces, so that the text is always one line.
class StoreError {
 public:
  static StoreError not_found();
  static StoreError storage_not_accessible(std::string platform_text);
  static StoreError platform_failure(std::string platform_text);
  static StoreError stored_data_not_text();
  // `part` is the name the user is shown for the argument: "service" or "user".
  static StoreError invalid_key_part(std::string part, std::string reason);
  static StoreError no_store();

  StoreErrorKind kind() const { return kind_; }
  // The line printed for the error, without its line break. Empty for kNotFound.
  std::string text() const;

 private:
  StoreError(StoreErrorKind kind, std::string first, std::string second)
      : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

  StoreErrorKind kind_;
  std::string first_;   // platform text, or the key part's name
  std::string second_;  // the reason a key part was refused
};

}  // namespace tamrix::vault
