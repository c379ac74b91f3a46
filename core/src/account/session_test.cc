// The session requests: exactly what goes out with the token, and which tokens never go.
#include "account/session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tamrix::account {
namespace {

// Builds the session and sign-out requests from fixed origins and tokens, with no client involved,
// and compares them field by field with what should go out. Headers are flattened into name and
// value pairs, so their order, their number and the exact bytes all count. The builders carry a
// token unchecked; whether it may be sent is a separate decision, tested on its own at the end.
std::vector<std::pair<std::string, std::string>> headers_of(const http::Request& request) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const http::Header& h : request.headers) out.emplace_back(h.name, h.value);
  return out;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST(SessionRequests, SessionRequestCarriesTheTokenAsStored) {
  const http::Request request = session_request("http://127.0.0.1:8080", " tok en\t ");
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "http://127.0.0.1:8080/api/auth/get-session");
  // Two spaces follow "Bearer": one belongs to the prefix, the other is the token's first byte.
  // The tab shows that the builder alters nothing, though token_can_be_sent() would refuse this
  // token.
  EXPECT_EQ(headers_of(request), (Headers{{"authorization", "Bearer  tok en\t "}}));
  EXPECT_FALSE(request.body.has_value());
}

TEST(SessionRequests, SignOutRequestCarriesTokenOriginAndEmptyObject) {
  const http::Request request = sign_out_request("https://account.example", "abc.def");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://account.example/api/auth/sign-out");
  const Headers expected = {{"content-type", "application/json"},
                            {"origin", "https://account.example"},
                            {"authorization", "Bearer abc.def"}};
  EXPECT_EQ(headers_of(request), expected);
  EXPECT_EQ(request.body, std::optional<std::string>("{}"));
}

TEST(SessionRequests, EmptyTokenStillGoesOutAsBearerAndNothing) {
  EXPECT_EQ(headers_of(session_request("http://localhost", "")),
            (Headers{{"authorization", "Bearer "}}));
  // back() finds the authorization header because the sign-out request appends it last.
  EXPECT_EQ(headers_of(sign_out_request("http://localhost", "")).back(),
            (std::pair<std::string, std::string>{"authorization", "Bearer "}));
}

TEST(SessionRequests, TokenWithAControlCharacterIsNeverSent) {
  struct Case {
    std::string token;
    bool sendable;
  };
  // The cases sit on both sides of the limits: a space (0x20) and bytes from 0x80 up pass, while
  // 0x1F and 0x7F don't. The NUL case gives its length, 8, because a plain literal would end at
  // the NUL and leave the sendable "nul".
  const Case cases[] = {
      {"", true},
      {"abc.DEF-123_~+/=", true},
      {"with space", true},
      {"caf\xc3\xa9 \xff", true},
      {"line\nfeed", false},
      {"carriage\rreturn", false},
      {"trailing line feed\n", false},
      {"tab\there", false},
      {std::string("nul\0byte", 8), false},
      {"\x01", false},
      {"\x1f", false},
      {"del\x7f", false},
  };
  for (const Case& c : cases) {
    // PrintToString escapes control bytes, so a failing case can be told from the message.
    EXPECT_EQ(token_can_be_sent(c.token), c.sendable) << ::testing::PrintToString(c.token);
  }
}

}  // namespace
}  // namespace tamrix::account
