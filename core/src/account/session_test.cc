// The session decisions: the status result for each answer of the account server, when a
// sign-out counts as confirmed, and the exact requests that carry the token.
#include "account/session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "account/session_answer.h"
#include "json/writer.h"

namespace tamrix::account {
namespace {

ServerAnswer response(long status, std::string body) {
  http::Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

ServerAnswer unreadable(long status) {
  http::Response r;
  r.status = status;
  r.body = unexpected(std::string("Transferred a partial file"));
  return r;
}

ServerAnswer no_response() {
  return unexpected(http::TransportError{"Failed to connect to 127.0.0.1 port 1"});
}

struct StatusCase {
  const char* name;
  ServerAnswer answer;
  const char* expected;
};

TEST(SessionStatus, ReadsEachAnswerIntoTheResult) {
  const char* const kExpired = R"({"expired":true,"signedIn":false})";
  const std::string valid =
      R"({"session":{"token":"t"},"user":{"name":"Ada","id":"u1","email":"ada@example.com",)"
      R"("image":"https://img.example/a.png","emailVerified":true,"createdAt":"2026-01-01"}})";
  const char* const kValidResult =
      R"({"signedIn":true,"user":{"email":"ada@example.com","id":"u1",)"
      R"("image":"https://img.example/a.png","name":"Ada"}})";
  const StatusCase cases[] = {
      {"no response", no_response(), R"({"offline":true,"signedIn":true})"},
      {"valid session", response(200, valid), kValidResult},
      // A 401 ends it before the body is looked at, however good the body is.
      {"401 with a valid body", response(401, valid), kExpired},
      {"401 with no body", response(401, ""), kExpired},
      {"200 null", response(200, "null"), kExpired},
      {"200 empty body", response(200, ""), kExpired},
      {"emailVerified false", response(200, R"({"user":{"id":"u1","emailVerified":false}})"),
       kExpired},
      {"emailVerified the string true",
       response(200, R"({"user":{"id":"u1","emailVerified":"true"}})"), kExpired},
      {"emailVerified 1", response(200, R"({"user":{"id":"u1","emailVerified":1}})"), kExpired},
      {"emailVerified missing", response(200, R"({"user":{"id":"u1"}})"), kExpired},
      {"user not an object", response(200, R"({"user":"u1","emailVerified":true})"), kExpired},
      {"emailVerified beside the user", response(200, R"({"user":{},"emailVerified":true})"),
       kExpired},
      {"answer an array", response(200, R"([{"user":{"emailVerified":true}}])"), kExpired},
      {"500 not JSON", response(500, "<html>Internal Server Error</html>"), kExpired},
      {"302 not JSON", response(302, "Found. Redirecting to /login"), kExpired},
      // A redirect is not followed: its body is read like any other.
      {"302 with a valid body", response(302, valid), kValidResult},
      {"503 with a valid body", response(503, valid), kValidResult},
      {"200 with trailing garbage", response(200, valid + "x"), kExpired},
      {"200 body cut short", unreadable(200), kExpired},
      {"no image",
       response(200, R"({"user":{"emailVerified":true,"id":"u1","name":"Ada",)"
                     R"("email":"a@b.c"}})"),
       R"({"signedIn":true,"user":{"email":"a@b.c","id":"u1","image":null,"name":"Ada"}})"},
      {"numeric id", response(200, R"({"user":{"emailVerified":true,"id":42}})"),
       R"({"signedIn":true,"user":{"email":null,"id":42,"image":null,"name":null}})"},
      {"members of any type",
       response(200, R"({"user":{"emailVerified":true,"id":-1.5,"email":["a","b"],)"
                     R"("name":{"first":"Ada","z":null,"a":false},"image":true}})"),
       R"({"signedIn":true,"user":{"email":["a","b"],"id":-1.5,"image":true,)"
       R"("name":{"a":false,"first":"Ada","z":null}}})"},
      {"explicit nulls", response(200, R"({"user":{"emailVerified":true,"id":null,"image":null}})"),
       R"({"signedIn":true,"user":{"email":null,"id":null,"image":null,"name":null}})"},
  };
  for (const StatusCase& c : cases) {
    EXPECT_EQ(json::to_string(status_result(c.answer)), c.expected) << c.name;
  }
}

TEST(SessionSignOut, CountsOnly2xxAnd401AsConfirmed) {
  struct Case {
    const char* name;
    ServerAnswer answer;
    bool confirmed;
  };
  const Case cases[] = {
      {"no response", no_response(), false},
      {"200", response(200, R"({"success":true})"), true},
      {"204", response(204, ""), true},
      {"299", response(299, ""), true},
      {"200 body cut short", unreadable(200), true},
      {"401", response(401, ""), true},
      {"199", response(199, ""), false},
      {"300", response(300, ""), false},
      {"302", response(302, ""), false},
      {"400", response(400, ""), false},
      {"403", response(403, ""), false},
      {"500", response(500, ""), false},
  };
  for (const Case& c : cases) EXPECT_EQ(sign_out_confirmed(c.answer), c.confirmed) << c.name;
}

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
  EXPECT_EQ(headers_of(sign_out_request("http://localhost", "")).back(),
            (std::pair<std::string, std::string>{"authorization", "Bearer "}));
}

TEST(SessionRequests, TokenWithAControlCharacterIsNeverSent) {
  struct Case {
    std::string token;
    bool sendable;
  };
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
    EXPECT_EQ(token_can_be_sent(c.token), c.sendable) << ::testing::PrintToString(c.token);
  }
}

TEST(SessionResults, SignedOutIsTheSingleFlag) {
  EXPECT_EQ(json::to_string(signed_out_result()), R"({"signedIn":false})");
}

}  // namespace
}  // namespace tamrix::account
