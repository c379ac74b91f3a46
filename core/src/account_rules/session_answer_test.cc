// The session decisions: the status result for each answer of the account server, and when a
// sign-out counts as confirmed.
#include "account_rules/session_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fakes/answer_bodies.h"
#include "json/writer.h"

namespace tamrix::account {
namespace {

// Checks how an account server answer becomes a status result and whether it confirms a sign-out.
// Answers are built as a reply with a body, a reply whose body is null, as here, or no reply at
// all, and then handed to status_result() or sign_out_confirmed(). Status results are compared as
// written JSON, so the tests fix the order of the members as well as their values.
ServerAnswer unreadable(long status) { return ServerReply{status, nullptr}; }

// An empty optional, unlike a reply with a null body: it reads as offline and still signed in,
// where an unreadable 200 reads as expired.
ServerAnswer no_response() { return std::nullopt; }

struct StatusCase {
  const char* name;
  ServerAnswer answer;
  const char* expected;
};

TEST(SessionStatus, ReadsEachAnswerIntoTheResult) {
  // A ServerReply only points at its body, so this object is declared before the table and
  // outlives the loop that reads the answers.
  fakes::AnswerBodies bodies;
  const char* const kExpired = R"({"expired":true,"signedIn":false})";
  // Members stand in another order than in the result, and the session's token and createdAt must
  // not show up there.
  const std::string valid =
      R"({"session":{"token":"t"},"user":{"name":"Ada","id":"u1","email":"ada@example.com",)"
      R"("image":"https://img.example/a.png","emailVerified":true,"createdAt":"2026-01-01"}})";
  const char* const kValidResult =
      R"({"signedIn":true,"user":{"email":"ada@example.com","id":"u1",)"
      R"("image":"https://img.example/a.png","name":"Ada"}})";
  // Only a missing response and a 401 are decided without the body; with any other status the body
  // decides, so a 503 with a valid session is signed in. The flag must be the boolean true inside
  // `user`: the string "true", the number 1 or a flag beside `user` all read as expired. Trailing
  // garbage makes the whole text invalid JSON, which then counts as null. Shown members are copied
  // whatever their type, and a missing one comes out as null, just like an explicit null.
  const StatusCase cases[] = {
      {"no response", no_response(), R"({"offline":true,"signedIn":true})"},
      {"valid session", bodies.answer(200, valid), kValidResult},
      // A 401 ends it before the body is looked at, however good the body is.
      {"401 with a valid body", bodies.answer(401, valid), kExpired},
      {"401 with no body", bodies.answer(401, ""), kExpired},
      {"200 null", bodies.answer(200, "null"), kExpired},
      {"200 empty body", bodies.answer(200, ""), kExpired},
      {"emailVerified false", bodies.answer(200, R"({"user":{"id":"u1","emailVerified":false}})"),
       kExpired},
      {"emailVerified the string true",
       bodies.answer(200, R"({"user":{"id":"u1","emailVerified":"true"}})"), kExpired},
      {"emailVerified 1", bodies.answer(200, R"({"user":{"id":"u1","emailVerified":1}})"),
       kExpired},
      {"emailVerified missing", bodies.answer(200, R"({"user":{"id":"u1"}})"), kExpired},
      {"user not an object", bodies.answer(200, R"({"user":"u1","emailVerified":true})"), kExpired},
      {"emailVerified beside the user", bodies.answer(200, R"({"user":{},"emailVerified":true})"),
       kExpired},
      {"answer an array", bodies.answer(200, R"([{"user":{"emailVerified":true}}])"), kExpired},
      {"500 not JSON", bodies.answer(500, "<html>Internal Server Error</html>"), kExpired},
      {"302 not JSON", bodies.answer(302, "Found. Redirecting to /login"), kExpired},
      // A redirect is not followed: its body is read like any other.
      {"302 with a valid body", bodies.answer(302, valid), kValidResult},
      {"503 with a valid body", bodies.answer(503, valid), kValidResult},
      {"200 with trailing garbage", bodies.answer(200, valid + "x"), kExpired},
      {"200 body cut short", unreadable(200), kExpired},
      {"no image",
       bodies.answer(200, R"({"user":{"emailVerified":true,"id":"u1","name":"Ada",)"
                          R"("email":"a@b.c"}})"),
       R"({"signedIn":true,"user":{"email":"a@b.c","id":"u1","image":null,"name":"Ada"}})"},
      {"numeric id", bodies.answer(200, R"({"user":{"emailVerified":true,"id":42}})"),
       R"({"signedIn":true,"user":{"email":null,"id":42,"image":null,"name":null}})"},
      {"members of any type",
       bodies.answer(200, R"({"user":{"emailVerified":true,"id":-1.5,"email":["a","b"],)"
                          R"("name":{"first":"Ada","z":null,"a":false},"image":true}})"),
       R"({"signedIn":true,"user":{"email":["a","b"],"id":-1.5,"image":true,)"
       R"("name":{"a":false,"first":"Ada","z":null}}})"},
      {"explicit nulls",
       bodies.answer(200, R"({"user":{"emailVerified":true,"id":null,"image":null}})"),
       R"({"signedIn":true,"user":{"email":null,"id":null,"image":null,"name":null}})"},
  };
  for (const StatusCase& c : cases) {
    EXPECT_EQ(json::to_string(status_result(c.answer)), c.expected) << c.name;
  }
}

// Confirmation depends on the status alone, so a 200 with an unreadable body still counts.
TEST(SessionSignOut, CountsOnly2xxAnd401AsConfirmed) {
  fakes::AnswerBodies bodies;
  struct Case {
    const char* name;
    ServerAnswer answer;
    bool confirmed;
  };
  // 199 and 300 sit just outside the accepted range, 299 just inside. Of the 4xx statuses here
  // only 401 confirms, because it says the token is no longer valid; after a 403 the stored token
  // has to stay.
  const Case cases[] = {
      {"no response", no_response(), false},
      {"200", bodies.answer(200, R"({"success":true})"), true},
      {"204", bodies.answer(204, ""), true},
      {"299", bodies.answer(299, ""), true},
      {"200 body cut short", unreadable(200), true},
      {"401", bodies.answer(401, ""), true},
      {"199", bodies.answer(199, ""), false},
      {"300", bodies.answer(300, ""), false},
      {"302", bodies.answer(302, ""), false},
      {"400", bodies.answer(400, ""), false},
      {"403", bodies.answer(403, ""), false},
      {"500", bodies.answer(500, ""), false},
  };
  for (const Case& c : cases) EXPECT_EQ(sign_out_confirmed(c.answer), c.confirmed) << c.name;
}

TEST(SessionResults, SignedOutIsTheSingleFlag) {
  // Without the "expired" member, which sets a plain signed-out state apart from a session that
  // the server turned down.
  EXPECT_EQ(json::to_string(signed_out_result()), R"({"signedIn":false})");
}

}  // namespace
}  // namespace tamrix::account
