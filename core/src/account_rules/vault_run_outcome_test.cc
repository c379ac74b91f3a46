// How a vault helper run's end and output become its outcome.
#include "account_rules/vault_run_outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

namespace tamrix::account {
namespace {

constexpr const char* kUnavailable =
    "Secure credential storage unavailable. Unlock Keychain or enable Secret Service.";

// "text:...", "nothing" or "failure:...".
std::string describe(const VaultOutcome& outcome) {
  if (const auto* text = std::get_if<VaultText>(&outcome)) return "text:" + text->text;
  if (std::holds_alternative<VaultNothing>(outcome)) return "nothing";
  return "failure:" + std::get<VaultFailure>(outcome).message;
}

struct Case {
  const char* name;
  HelperEnd end;
  std::string output;
  std::string expected;
};

TEST(VaultRunOutcome, ExitStatusDecidesAndOnlyStatusZeroKeepsTheOutput) {
  const std::string long_token(100, 't');
  const Case cases[] = {
      {"0 with text", {false, 0}, "abc", "text:abc"},
      {"0 keeps a line feed", {false, 0}, "abc\n", "text:abc\n"},
      {"0 with nothing printed is the empty text", {false, 0}, "", "text:"},
      {"0 with a long token", {false, 0}, long_token, "text:" + long_token},
      {"0 keeps valid UTF-8", {false, 0}, "\xc3\xa9t\xc3\xa9", "text:\xc3\xa9t\xc3\xa9"},
      {"0 replaces each invalid sequence",
       {false, 0},
       "a\xff"
       "b\xc3",
       "text:a\xef\xbf\xbd"
       "b\xef\xbf\xbd"},
      {"0 with only invalid bytes", {false, 0}, "\x80\x80", "text:\xef\xbf\xbd\xef\xbf\xbd"},
      {"4 is nothing stored", {false, 4}, "", "nothing"},
      {"4 ignores its output", {false, 4}, "stale", "nothing"},
      {"1", {false, 1}, "oops", std::string("failure:") + kUnavailable},
      {"2", {false, 2}, "", std::string("failure:") + kUnavailable},
      {"3", {false, 3}, "", std::string("failure:") + kUnavailable},
      {"5", {false, 5}, "", std::string("failure:") + kUnavailable},
      {"255", {false, 255}, "", std::string("failure:") + kUnavailable},
      // A signal's number is no exit status, even where it equals 0 or 4.
      {"killed", {true, 9}, "abc", std::string("failure:") + kUnavailable},
      {"signal 4", {true, 4}, "", std::string("failure:") + kUnavailable},
      {"signal 0", {true, 0}, "abc", std::string("failure:") + kUnavailable},
  };
  for (const Case& c : cases) {
    std::string output = c.output;
    const VaultOutcome outcome = vault_run_outcome(c.end, output);
    EXPECT_EQ(describe(outcome), c.expected) << c.name;
    // The output is given up in every case: moved into the outcome or wiped.
    EXPECT_TRUE(output.empty()) << c.name;
  }
}

TEST(VaultRunOutcome, LeavesNoCopyOfTheOutputBehind) {
  // A short text lives inside the string object, where a move copies it and leaves it behind; a
  // long one moves its buffer. Each kind valid and repaired, kept and dropped.
  struct Run {
    const char* name;
    HelperEnd end;
    std::string output;
  };
  const Run runs[] = {
      {"short kept", {false, 0}, "tok-1"},
      {"short repaired", {false, 0}, "tok-\xff"},
      {"long kept", {false, 0}, std::string(64, 'k')},
      {"long repaired", {false, 0}, std::string(64, 'k') + "\xff"},
      {"short, nothing stored", {false, 4}, "tok-1"},
      {"short, failed", {false, 1}, "tok-1"},
      {"long, killed", {true, 9}, std::string(64, 'k')},
  };
  for (const Run& run : runs) {
    std::string output = run.output;
    const char* buffer = output.data();
    const std::size_t capacity = output.capacity();
    const VaultOutcome outcome = vault_run_outcome(run.end, output);
    if (output.data() == buffer) {
      // The caller's buffer is still its own: every byte of it is zero.
      EXPECT_EQ(std::string_view(buffer, capacity).find_first_not_of('\0'), std::string_view::npos)
          << run.name;
    } else {
      // The buffer went to the outcome, which holds the one copy.
      ASSERT_TRUE(std::holds_alternative<VaultText>(outcome)) << run.name;
      EXPECT_EQ(std::get<VaultText>(outcome).text.data(), buffer) << run.name;
    }
  }
}

}  // namespace
}  // namespace tamrix::account
