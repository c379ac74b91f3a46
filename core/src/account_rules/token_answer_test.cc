// What each answer to a token request means for the wait.
#include "account_rules/token_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace tamrix::account {
namespace {

using Kind = TokenAnswer::Kind;

// Feeds raw bodies to read_token_answer() and checks both the kind and the token that come back.
// The success flag stands in for the status, so the same body can be tried as a 2xx answer and as
// a failure. A string token counts only with success; in the other cases the error code decides,
// and what it does not recognise is denied.
struct Case {
  const char* name;
  bool success;
  const char* body;  // nullptr: the body could not be read
  Kind kind;
  // Also checked for kinds other than kGranted, which must come back with an empty token.
  const char* token = "";
};

TEST(TokenAnswer, GrantsOnlyA2xxStringTokenAndOtherwiseFollowsTheErrorCode) {
  // An empty string is still a granted token, so callers must go by the kind and not by the
  // token's length. A token that is not a string is passed over: 5 beside "authorization_pending"
  // reads as pending. Error codes are compared exactly, including case.
  const Case cases[] = {
      {"2xx token", true, R"({"access_token":"tok","token_type":"Bearer"})", Kind::kGranted, "tok"},
      {"2xx empty token", true, R"({"access_token":""})", Kind::kGranted, ""},
      {"2xx token beside an error", true, R"({"access_token":"t","error":"slow_down"})",
       Kind::kGranted, "t"},
      {"2xx token of another type", true, R"({"access_token":5})", Kind::kDenied},
      {"2xx number token with pending", true,
       R"({"access_token":5,"error":"authorization_pending"})", Kind::kPending},
      {"2xx neither member", true, R"({"ok":true})", Kind::kDenied},
      {"2xx null body", true, "null", Kind::kDenied},
      {"2xx unreadable body", true, nullptr, Kind::kDenied},
      {"400 pending", false, R"({"error":"authorization_pending"})", Kind::kPending},
      {"400 slow down", false, R"({"error":"slow_down"})", Kind::kSlowDown},
      {"2xx pending", true, R"({"error":"authorization_pending"})", Kind::kPending},
      {"400 token without error", false, R"({"access_token":"t"})", Kind::kDenied},
      {"400 token with pending", false, R"({"access_token":"t","error":"authorization_pending"})",
       Kind::kPending},
      {"400 access denied", false, R"({"error":"access_denied"})", Kind::kDenied},
      {"400 expired token", false, R"({"error":"expired_token"})", Kind::kDenied},
      {"400 error not a string", false, R"({"error":["slow_down"]})", Kind::kDenied},
      {"400 code in another case", false, R"({"error":"Authorization_Pending"})", Kind::kDenied},
      {"500 not JSON", false, "<html>oops</html>", Kind::kDenied},
      {"429 empty body", false, "", Kind::kDenied},
      {"body an array", false, R"(["authorization_pending"])", Kind::kDenied},
  };
  for (const Case& c : cases) {
    std::string body = c.body == nullptr ? "" : c.body;
    // The null pointer marks an unreadable body, while an empty body is passed as an empty string;
    // both end up denied.
    const TokenAnswer answer = read_token_answer(c.success, c.body == nullptr ? nullptr : &body);
    EXPECT_EQ(answer.kind, c.kind) << c.name;
    EXPECT_EQ(answer.access_token, c.token) << c.name;
  }
}

}  // namespace
}  // namespace tamrix::account
