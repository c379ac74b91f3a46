// The sign-in start's decision: each answer to the device code request read into the reply and
// the pending sign-in, or into the failure to show.
#include "account_rules/login_start_answer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fakes/answer_bodies.h"
#include "json/writer.h"

namespace tamrix::account {
namespace {

using namespace std::chrono_literals;

// No port is given, so the https default, 443, is implied.
constexpr std::string_view kOrigin = "https://account.example";

// A device code answer with the URL, lifetime and interval given, written as the server does.
std::string device_answer(std::string_view url, std::string_view expires_in = "900",
                          std::string_view interval = "5") {
  // The numbers are passed as text so that a case can choose their spelling, such as "1.5e2". The
  // URL is inserted without escaping, so it must not contain a quote or a backslash.
  std::string body = R"({"device_code":"dev-1","user_code":"ABCD-EFGH",)";
  body += R"("verification_uri_complete":")";
  body += url;
  body += R"(","expires_in":)";
  body += expires_in;
  body += R"(,"interval":)";
  body += interval;
  body += "}";
  return body;
}

TEST(LoginStartAnswer, FailsWithTheSentenceForEachFault) {
  // The sentences are spelled out again here, so a change of wording in the code makes this test
  // fail.
  constexpr std::string_view kUnreachable =
      "Could not reach Tamrix. Check your connection and try again.";
  constexpr std::string_view kCouldNotStart = "Could not start sign in";
  constexpr std::string_view kInvalid = "Invalid sign-in response";
  const std::string good = device_answer("https://account.example/device");
  fakes::AnswerBodies bodies;
  // The rows follow the order of the checks: response, status, body, URL, numbers. 199 and 300 lie
  // just outside the accepted range. The URL rows change one part of the origin at a time: scheme,
  // host, then port. An `expires_in` of 0 is refused, but for `interval` only values below 0 are,
  // so its row uses -0.5; an interval of 0 is accepted in the next test.
  const struct {
    const char* name;
    ServerAnswer answer;
    std::string_view message;
  } cases[] = {
      {"no response", std::nullopt, kUnreachable},
      // The status decides before the body is looked at, however good the body is.
      {"500 with a good body", bodies.answer(500, good), kCouldNotStart},
      {"199", bodies.answer(199, good), kCouldNotStart},
      {"300", bodies.answer(300, good), kCouldNotStart},
      {"401", bodies.answer(401, good), kCouldNotStart},
      {"200 with the body unread", ServerReply{200, nullptr}, kInvalid},
      {"200 not JSON", bodies.answer(200, "<html>"), kInvalid},
      {"200 a member missing", bodies.answer(200, R"({"device_code":"d","user_code":"u"})"),
       kInvalid},
      {"200 two values", bodies.answer(200, good + good), kInvalid},
      {"URL that does not parse", bodies.answer(200, device_answer("not a url")), kInvalid},
      {"URL of another scheme", bodies.answer(200, device_answer("http://account.example/d")),
       kInvalid},
      {"URL of another host", bodies.answer(200, device_answer("https://evil.example/d")),
       kInvalid},
      {"URL of another port", bodies.answer(200, device_answer("https://account.example:8443/d")),
       kInvalid},
      {"expires_in 0", bodies.answer(200, device_answer("https://account.example/d", "0")),
       kInvalid},
      {"expires_in below 0", bodies.answer(200, device_answer("https://account.example/d", "-1")),
       kInvalid},
      {"interval below 0",
       bodies.answer(200, device_answer("https://account.example/d", "900", "-0.5")), kInvalid},
  };
  for (const auto& c : cases) {
    auto started = read_login_start_answer(c.answer, kOrigin);
    // Fatal, because error() may only be read from a result that holds a failure.
    ASSERT_FALSE(started.has_value()) << c.name;
    EXPECT_EQ(started.error(), c.message) << c.name;
  }
}

TEST(LoginStartAnswer, AcceptedAnswerGivesTheReplyAndThePendingSignIn) {
  fakes::AnswerBodies bodies;
  // 200 and 299 are the two ends of the accepted range. The added parameter is joined with "&"
  // when the URL already has a query and with "?" when it has none, and it goes before a fragment.
  // "1.5e2" is written back as 150.0, and 2.5 seconds become 2500 ms. Intervals of 0 and 0.4 are
  // both raised to one second.
  const struct {
    const char* name;
    ServerAnswer answer;
    const char* reply;
    LoginClock::duration lifetime;
    LoginClock::duration interval;
  } cases[] = {
      {"200, a query already there, integers",
       bodies.answer(200, device_answer("https://account.example/device?user_code=ABCD-EFGH")),
       R"({"expiresIn":900.0,"url":"https://account.example/device?user_code=ABCD-EFGH&client=desktop","userCode":"ABCD-EFGH"})",
       900s, 5s},
      {"299, no query, fractions",
       bodies.answer(299, device_answer("https://account.example/device", "1.5e2", "2.5")),
       R"({"expiresIn":150.0,"url":"https://account.example/device?client=desktop","userCode":"ABCD-EFGH"})",
       150s, 2500ms},
      // Origins compare in serialised form, so the default port spelled out is the same origin.
      {"default port spelled out, fragment kept after the query",
       bodies.answer(200, device_answer("https://account.example:443/device#top", "600", "0")),
       R"({"expiresIn":600.0,"url":"https://account.example/device?client=desktop#top","userCode":"ABCD-EFGH"})",
       600s, 1s},
      {"interval below one second polls every second",
       bodies.answer(200, device_answer("https://account.example/d", "60", "0.4")),
       R"({"expiresIn":60.0,"url":"https://account.example/d?client=desktop","userCode":"ABCD-EFGH"})",
       60s, 1s},
  };
  for (const auto& c : cases) {
    auto started = read_login_start_answer(c.answer, kOrigin);
    // The streamed operands are evaluated only when the assertion fails, so error() is not called
    // on a success.
    ASSERT_TRUE(started.has_value()) << c.name << ": " << started.error();
    // Comparing the whole text also checks the order of the members, the floating-point form of
    // expiresIn, and that nothing else, such as the device code, is in the reply.
    EXPECT_EQ(json::to_string(started->reply), c.reply) << c.name;
    EXPECT_EQ(started->device_code, "dev-1") << c.name;
    // The lifetime is checked apart from expiresIn in the reply, since the two are derived
    // separately from the same number.
    EXPECT_EQ(started->lifetime, c.lifetime) << c.name;
    EXPECT_EQ(started->interval, c.interval) << c.name;
  }
}

}  // namespace
}  // namespace tamrix::account
