// The verification page address: same-origin check and the appended client pair.
#include "account_rules/verification_url.h"

#include <gtest/gtest.h>

namespace tamrix::account {
namespace {

// One call of verification_url(): both arguments and the exact text it should return. Because the
// whole address is compared, an accepted row pins down the normalised form as well as the origin
// check.
struct Case {
  const char* uri;
  const char* origin;
  const char* expected;  // nullptr: refused
};

// The accepted rows also fix where the pair lands: after "?a=1&b=2" and before "#code", with no
// stray "&" when the query is absent or is just "?".
TEST(VerificationUrl, AcceptsOnlyTheServerOriginAndAddsTheClientPair) {
  const Case cases[] = {
      {"https://a.example/device?user_code=ABCD-EFGH", "https://a.example",
       "https://a.example/device?user_code=ABCD-EFGH&client=desktop"},
      {"https://a.example/device", "https://a.example", "https://a.example/device?client=desktop"},
      {"https://a.example/device?", "https://a.example", "https://a.example/device?client=desktop"},
      {"https://a.example/device?a=1&b=2#code", "https://a.example",
       "https://a.example/device?a=1&b=2&client=desktop#code"},
      {"https://a.example", "https://a.example", "https://a.example/?client=desktop"},
      // Origins are compared serialised: a default port spelled out, or upper case, is the same.
      {"https://a.example:443/device", "https://a.example",
       "https://a.example/device?client=desktop"},
      {"HTTPS://A.EXAMPLE/device", "https://a.example", "https://a.example/device?client=desktop"},
      {"http://127.0.0.1:8080/device?user_code=X", "http://127.0.0.1:8080",
       "http://127.0.0.1:8080/device?user_code=X&client=desktop"},
      {"http://127.0.0.1:80/d", "http://127.0.0.1", "http://127.0.0.1/d?client=desktop"},
      // Another scheme, host or port.
      {"http://a.example/device", "https://a.example", nullptr},
      {"https://b.example/device", "https://a.example", nullptr},
      {"https://a.example:8443/device", "https://a.example", nullptr},
      {"https://a.example.evil/device", "https://a.example", nullptr},
      {"http://localhost:8080/device", "http://127.0.0.1:8080", nullptr},
      {"https://a.example/device", "https://a.example:8443", nullptr},
      // Not an absolute URL, or one without a tuple origin.
      {"/device?user_code=X", "https://a.example", nullptr},
      {"", "https://a.example", nullptr},
      {"https://", "https://a.example", nullptr},
      {"data:text/plain,x", "https://a.example", nullptr},
      {"file:///device", "https://a.example", nullptr},
      {"blob:https://b.example/1", "https://a.example", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> url = verification_url(c.uri, c.origin);
    // Refused rows branch off first, since comparing a std::string with a null const char* is
    // undefined.
    if (c.expected == nullptr) {
      // The streamed text is evaluated only when the check fails, and then shows the address that
      // was wrongly accepted.
      EXPECT_FALSE(url.has_value()) << c.uri << " gave " << url.value_or("");
    } else {
      // No row expects the text "(refused)", so an unexpected refusal fails as a readable mismatch
      // instead of reading an empty optional.
      EXPECT_EQ(url.value_or("(refused)"), c.expected) << c.uri;
    }
  }
}

}  // namespace
}  // namespace tamrix::account
