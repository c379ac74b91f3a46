// StoreError: the line printed for each kind of store failure.
#include "store_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamrix::vault {
namespace {

// Each row builds an error through its factory and compares the whole of text(), so the fixed
// wording is pinned along with the line-break rule.
TEST(StoreError, TextIsOneLineWhateverThePlatformSays) {
  struct Case {
    const char* name;
    // StoreError has no default constructor, so every row must supply one from a factory.
    StoreError error;
    std::string text;
  };
  // Breaks are replaced one character for one, with no merging or trimming: "\r\n" gives two
  // spaces and a final "\n" leaves a trailing space.
  const std::vector<Case> cases = {
      {"plain", StoreError::platform_failure("Timeout was reached"),
       "Platform failure: Timeout was reached"},
      {"line feed", StoreError::platform_failure("first line\nsecond line"),
       "Platform failure: first line second line"},
      {"carriage return and line feed",
       StoreError::storage_not_accessible("Cannot autolaunch\r\nno display\n"),
       "Couldn't access platform storage: Cannot autolaunch  no display "},
      {"other whitespace kept", StoreError::platform_failure("tab\tand\vform\f"),
       "Platform failure: tab\tand\vform\f"},
      {"not found", StoreError::not_found(), ""},
      {"not text", StoreError::stored_data_not_text(), "Password data is not valid UTF-8"},
      {"key part", StoreError::invalid_key_part("user", "cannot be empty"),
       "Value of 'user' is invalid: cannot be empty"},
      {"no store", StoreError::no_store(),
       "No default store has been set, so cannot search or create entries"},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the name tells which
    // row failed.
    EXPECT_EQ(c.error.text(), c.text) << c.name;
  }
}

}  // namespace
}  // namespace tamrix::vault
