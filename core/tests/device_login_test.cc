// End-to-end tests of device sign-in: tamrix-core against a scripted account server on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_process.h"
#include "fakes/fake_http_server.h"
#include "fakes/fake_vault.h"
#include "fakes/raw_server.h"
#include "fakes/refusing_port.h"
#include "fakes/server_answers.h"
#include "reply_lines.h"

namespace tamrix::testing {
namespace {

using fakes::FakeHttpServer;
using fakes::FakeVault;
using fakes::RawReply;
using fakes::RawRequest;
using fakes::RawServer;
using fakes::RecordedRequest;
using fakes::RefusingPort;
using fakes::ScriptedResponse;
using fakes::VaultScript;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr std::string_view kCodePath = "/api/auth/device/code";
constexpr std::string_view kTokenPath = "/api/auth/device/token";

// The tests send these three bodies with status 400. Pending keeps the wait polling, slow_down
// lengthens its interval, and denied ends it.
const std::string kPending = fakes::token_pending();
const std::string kSlowDown = fakes::token_slow_down();
const std::string kDenied = fakes::token_denied();

// Builds the reply expected for an answer scripted by offer(). `expires_in` is the lifetime as the
// service prints it, so "3" offered is "3.0" here and "900" is "900.0". The user code and the URL
// are fixed, and `client=desktop` is what the service adds to the server's URL.
std::string started_reply(int id, const std::string& origin,
                          std::string_view expires_in = "900.0") {
  return result_line(id,
                     R"({"expiresIn":)" + std::string(expires_in) + R"(,"url":")" + origin +
                         R"(/device?user_code=ABCD-EFGH&client=desktop","userCode":"ABCD-EFGH"})");
}

// Answers the token path in turn with `answers` (the last one for every later request) and notes
// when each request arrived and which device code it carried.
class TokenScript {
 public:
  struct Seen {
    // Taken on arrival, before the answer is chosen, so a slow answer does not shift it. It is the
    // same steady clock that Core uses, so the two can be subtracted.
    Clock::time_point at;
    std::string body;
  };

  // Chooses each answer from the request body and the number of token requests before it. It
  // runs outside the script's lock, so it may wait for a later request (which the server takes
  // on another of its threads) before it answers.
  using Chooser = std::function<ScriptedResponse(const std::string& body, std::size_t index)>;

  // The handler holds its own share of the state. In the fixture tests the script is a local of
  // the test body and goes before `server_`, so a request that comes late still finds live state.
  TokenScript(FakeHttpServer& server, Chooser choose) : state_(std::make_shared<State>()) {
    // Set before the handler is registered and not changed afterwards, which is why the server's
    // threads may read it without the lock.
    state_->choose = std::move(choose);
    server.handle(std::string(kTokenPath), [state = state_](const RecordedRequest& request) {
      std::size_t index = 0;
      {
        // Recording the request and taking its index happen under one lock, so two requests
        // arriving together get different indexes: the first gets 0, the second 1.
        std::lock_guard lock(state->mutex);
        state->seen.push_back({Clock::now(), request.body});
        index = state->seen.size() - 1;
        state->arrived.notify_all();
      }
      // Called with the lock released. A chooser that blocked here under the lock would keep the
      // later request it waits for from being recorded.
      return state->choose(request.body, index);
    });
  }

  // `answers` must hold at least one entry, because the index is clamped to size() - 1. With two
  // answers, requests 0, 1 and 2 get the first, the second and the second again.
  TokenScript(FakeHttpServer& server, std::vector<ScriptedResponse> answers)
      : TokenScript(server, [answers = std::move(answers)](const std::string&, std::size_t index) {
          return answers[std::min(index, answers.size() - 1)];
        }) {}

  // True once `count` token requests have arrived; false if `timeout` passes first.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // The predicate looks at the count, not at the notification, so requests that came before this
    // call count too and it can return at once.
    return state_->arrived.wait_for(lock, timeout, [&] { return state_->seen.size() >= count; });
  }

  std::vector<Seen> seen() const {
    std::lock_guard lock(state_->mutex);
    // A copy, since the server's threads may add to the list while a test reads it. Two calls may
    // therefore differ while a wait is still polling.
    return state_->seen;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable arrived;
    Chooser choose;
    std::vector<Seen> seen;
  };
  std::shared_ptr<State> state_;
};

ScriptedResponse answer(int status, std::string body) {
  return ScriptedResponse{.status = status, .body = std::move(body)};
}

// The exact body expected of a poll, member order included. The device code goes in as it stands,
// so a code with quotes has to be passed already escaped.
std::string token_body(std::string_view device_code) {
  return R"({"client_id":"tamrix-desktop","device_code":")" + std::string(device_code) +
         R"(","grant_type":"urn:ietf:params:oauth:grant-type:device_code"})";
}

// Negative when `to` is the earlier of the two.
double seconds_between(Clock::time_point from, Clock::time_point to) {
  return Seconds(to - from).count();
}

// The server belongs to the fixture and a Core to the test body, so the service is ended and
// checked while its server is still there. No path is scripted at first; a test scripts what it
// needs.
class DeviceLogin : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs against a server
  // that is not listening.
  void SetUp() override { ASSERT_TRUE(server_.listening()) << server_.error(); }

  // Scripts the device code answer with `device_code`, the lifetime and the interval.
  void offer(std::string_view device_code, std::string_view expires_in = "900",
             std::string_view interval = "0") {
    // Calling this again replaces the answer for later starts, which is how a test offers a second
    // code. The default interval of 0 is polled at the service's floor of one second, which keeps
    // the tests short.
    server_.respond(std::string(kCodePath),
                    answer(200, fakes::device_code_answer({.origin = server_.origin(),
                                                           .device_code = std::string(device_code),
                                                           .expires_in = std::string(expires_in),
                                                           .interval = std::string(interval)})));
  }

  FakeHttpServer server_;
};

// ---------------------------------------------------------------------------------------------
// Starting a sign-in.

struct StartCase {
  // Becomes the end of the test's name, so it has to be unique and made of letters and digits.
  const char* name;
  int status;
  // The answer's body; "{origin}" stands for the server's origin and "{port}" for its port.
  std::string body;
  // The reply's result, or the error message when it starts with "!".
  std::string expected;
};

// GoogleTest finds this by argument lookup and prints the case's name, where it would otherwise
// dump the object's bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// The case tables are built before any server exists, so the origin and port can be put in only
// while a test runs. Both loops end because neither an origin nor a port number contains a
// placeholder.
std::string filled(std::string text, const std::string& origin, int port) {
  for (std::size_t at; (at = text.find("{origin}")) != std::string::npos;) {
    text.replace(at, 8, origin);
  }
  for (std::size_t at; (at = text.find("{port}")) != std::string::npos;) {
    text.replace(at, 6, std::to_string(port));
  }
  return text;
}

// The five members with the URL, lifetime and interval given, in an order of the server's own.
std::string device_with(std::string_view url, std::string_view expires_in = "900",
                        std::string_view interval = "5") {
  // Lifetime and interval go in without quotes, so the caller decides how the JSON number is
  // spelled: "1.5e3", "-1" and "1e300" reach the service just so.
  return R"({"user_code":"WXYZ-1234","device_code":"dev","verification_uri_complete":")" +
         std::string(url) + R"(","expires_in":)" + std::string(expires_in) + R"(,"interval":)" +
         std::string(interval) + "}";
}

// Each of these four bodies has a single defect and is otherwise acceptable, so the refusal can
// come from nothing else.
const std::string kMissingInterval =
    R"({"user_code":"U","device_code":"d","verification_uri_complete":"{origin}/device",)"
    R"("expires_in":900})";
const std::string kCodeAsNumber =
    R"({"user_code":"U","device_code":7,"verification_uri_complete":"{origin}/device",)"
    R"("expires_in":900,"interval":5})";
const std::string kLifetimeAsString =
    R"({"user_code":"U","device_code":"d","verification_uri_complete":"{origin}/device",)"
    R"("expires_in":"900","interval":5})";
// The two values differ, so taking either the first or the last would go unnoticed in a start
// reply. The expected answer is a refusal of the whole body.
const std::string kCodeTwice =
    R"({"user_code":"U","device_code":"d","verification_uri_complete":"{origin}/device",)"
    R"("expires_in":900,"interval":5,"device_code":"e"})";

// The cases pin down the edges. `client=desktop` joins the query with "?" or "&" and stays ahead
// of a fragment. An interval of 0 is accepted, but a lifetime of 0 is not. Another spelling of the
// same origin passes, while another host, port or scheme fails. The 500 and 302 cases carry a good
// body, so it is the status that refuses them.
const StartCase kStartCases[] = {
    {"WithQuery", 200, device_with("{origin}/device?user_code=WXYZ-1234"),
     R"({"expiresIn":900.0,"url":"{origin}/device?user_code=WXYZ-1234&client=desktop",)"
     R"("userCode":"WXYZ-1234"})"},
    {"WithoutQuery", 200, device_with("{origin}/device"),
     R"({"expiresIn":900.0,"url":"{origin}/device?client=desktop","userCode":"WXYZ-1234"})"},
    {"FragmentStaysLast", 200, device_with("{origin}/device?a=b#top"),
     R"({"expiresIn":900.0,"url":"{origin}/device?a=b&client=desktop#top",)"
     R"("userCode":"WXYZ-1234"})"},
    {"Status201", 201, device_with("{origin}/d"),
     R"({"expiresIn":900.0,"url":"{origin}/d?client=desktop","userCode":"WXYZ-1234"})"},
    {"FractionalNumbers", 200, device_with("{origin}/d", "1.5e3", "2.5"),
     R"({"expiresIn":1500.0,"url":"{origin}/d?client=desktop","userCode":"WXYZ-1234"})"},
    {"IntervalZero", 200, device_with("{origin}/d", "600", "0"),
     R"({"expiresIn":600.0,"url":"{origin}/d?client=desktop","userCode":"WXYZ-1234"})"},
    {"HugeLifetimeAndInterval", 200, device_with("{origin}/d", "1e300", "1e19"),
     R"({"expiresIn":1e300,"url":"{origin}/d?client=desktop","userCode":"WXYZ-1234"})"},
    // The same origin in another spelling: origins are compared serialised.
    {"OriginSpelledDifferently", 200, device_with("HTTP://127.0.0.1:0{port}/device"),
     R"({"expiresIn":900.0,"url":"{origin}/device?client=desktop","userCode":"WXYZ-1234"})"},
    {"OtherHost", 200, device_with("http://localhost:{port}/device"), "!Invalid sign-in response"},
    {"OtherPort", 200, device_with("http://127.0.0.1:1/device"), "!Invalid sign-in response"},
    {"OtherScheme", 200, device_with("https://127.0.0.1:{port}/device"),
     "!Invalid sign-in response"},
    {"RelativeUrl", 200, device_with("/device"), "!Invalid sign-in response"},
    {"UrlNotAUrl", 200, device_with("http://[::1/device"), "!Invalid sign-in response"},
    {"LifetimeZero", 200, device_with("{origin}/d", "0"), "!Invalid sign-in response"},
    {"LifetimeNegative", 200, device_with("{origin}/d", "-1"), "!Invalid sign-in response"},
    {"IntervalNegative", 200, device_with("{origin}/d", "900", "-0.5"),
     "!Invalid sign-in response"},
    {"MissingMember", 200, kMissingInterval, "!Invalid sign-in response"},
    {"WrongTypeString", 200, kCodeAsNumber, "!Invalid sign-in response"},
    {"WrongTypeNumber", 200, kLifetimeAsString, "!Invalid sign-in response"},
    {"MemberTwice", 200, kCodeTwice, "!Invalid sign-in response"},
    {"NotJson", 200, "<html>sign in</html>", "!Invalid sign-in response"},
    {"EmptyBody", 200, "", "!Invalid sign-in response"},
    {"TrailingText", 200, device_with("{origin}/d") + " {}", "!Invalid sign-in response"},
    {"Status500", 500, device_with("{origin}/d"), "!Could not start sign in"},
    {"Status404", 404, "", "!Could not start sign in"},
    {"Status429", 429, "", "!Could not start sign in"},
    {"Redirect", 302, device_with("{origin}/d"), "!Could not start sign in"},
};

class DeviceLoginStart : public DeviceLogin, public ::testing::WithParamInterface<StartCase> {};

TEST_P(DeviceLoginStart, AnswersTheDeviceCodeAnswer) {
  const StartCase& c = GetParam();
  ScriptedResponse response = answer(c.status, filled(c.body, server_.origin(), server_.port()));
  // The target is on this same server, so a client that followed the redirect would come back
  // here, where the count of requests below looks for it.
  if (c.status == 302) response.headers.push_back({"location", "/api/auth/device/elsewhere"});
  server_.respond(std::string(kCodePath), response);
  Core core(server_.origin());
  core.send(1, "account.loginStart");
  const std::string expected = filled(c.expected, server_.origin(), server_.port());
  // A result is a JSON object and starts with "{", so the "!" cannot be mistaken for part of one.
  if (expected.starts_with("!")) {
    EXPECT_EQ(core.reply(1), account_error_line(1, expected.substr(1)));
  } else {
    EXPECT_EQ(core.reply(1), result_line(1, expected));
  }

  // One request, of this shape; no redirect is followed.
  const std::vector<RecordedRequest> requests = server_.requests();
  // Fatal, because the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, kCodePath);
  EXPECT_EQ(requests[0].body, R"({"client_id":"tamrix-desktop"})");
  EXPECT_EQ(requests[0].header("content-type").value_or(""), "application/json");
  EXPECT_EQ(requests[0].header("user-agent").value_or(""), "Tamrix Desktop");
  // Starting a sign-in is anonymous: no bearer token goes with the request.
  EXPECT_FALSE(requests[0].header("authorization").has_value());
  EXPECT_TRUE(core.finish().is(0));
}

// ValuesIn copies the table when the suite is registered, and the lambda turns e.g. the first
// entry into "Answers/DeviceLoginStart.AnswersTheDeviceCodeAnswer/WithQuery".
INSTANTIATE_TEST_SUITE_P(Answers, DeviceLoginStart, ::testing::ValuesIn(kStartCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(DeviceLoginUnreachable, StartWithoutAServerAsksToCheckTheConnection) {
  RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  Core core(refusing.origin());
  core.send(1, "account.loginStart");
  // The reply is awaited before the wait is sent. Requests run concurrently, so a wait sent
  // earlier could find nothing pending merely because it overtook the start.
  EXPECT_EQ(core.reply(1),
            account_error_line(1, "Could not reach Tamrix. Check your connection and try again."));
  // Nothing was left pending.
  core.send(2, "account.loginWait");
  EXPECT_EQ(core.reply(2), account_error_line(2, "No sign in in progress"));
}

TEST_F(DeviceLogin, FailedStartLeavesTheEarlierSignInPending) {
  offer("dev-1");
  // A refusal at the first poll ends the wait quickly and with its own message, which tells a
  // sign-in that was still pending from an empty slot ("No sign in in progress").
  TokenScript tokens(server_, {answer(400, kDenied)});
  Core core(server_.origin());
  core.send(1, "account.loginStart");
  ASSERT_EQ(core.reply(1), started_reply(1, server_.origin()));
  // From here the code path answers 503, so the second start fails after the first has succeeded.
  server_.respond(std::string(kCodePath), answer(503, ""));
  core.send(2, "account.loginStart");
  ASSERT_EQ(core.reply(2), account_error_line(2, "Could not start sign in"));
  core.send(3, "account.loginWait");
  EXPECT_EQ(core.reply(3), account_error_line(3, "Sign in denied or expired"));
  ASSERT_EQ(tokens.seen().size(), 1u);
  // The device code in the poll shows that it is the first start's sign-in that was waited on.
  EXPECT_EQ(tokens.seen()[0].body, token_body("dev-1"));
}

// ---------------------------------------------------------------------------------------------
// Waiting, and the sign-in slot.

TEST_F(DeviceLogin, WaitWithNothingPendingAnswersAtOnce) {
  Core core(server_.origin());
  // Once the service is answering, the wait is answered well inside one poll interval. A wait
  // that sat out an interval would take a second every time; a loaded machine may hold up one
  // answer that long, so the quickest of a few is what counts.
  core.send(1, "core.hello");
  ASSERT_NE(core.reply(1), "");
  double quickest = 1e9;
  // Three waits, ids 2 to 4, each sent after the one before was answered, so their times do not
  // overlap.
  for (int id = 2; id < 5; ++id) {
    core.send(id, "account.loginWait");
    EXPECT_EQ(core.reply(id), account_error_line(id, "No sign in in progress"));
    quickest = std::min(quickest, seconds_between(core.sent_at(id), core.replied_at(id)));
  }
  EXPECT_LT(quickest, 0.9);
  // Neither the greeting nor a wait with an empty slot has any reason to contact the account
  // server.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DeviceLogin, PollsOneIntervalAfterTheWaitBeginsWithTheDeviceCode) {
  // The backslashes are JSON escapes in the server's answer, so the device code itself is dev-"1".
  // The service must escape it again in its poll, as the body expected below shows.
  offer(R"(dev-\"1\")");
  TokenScript tokens(server_, {answer(400, kDenied)});
  Core core(server_.origin());
  core.send(1, "account.loginStart");
  ASSERT_EQ(core.reply(1), started_reply(1, server_.origin()));
  core.send(2, "account.loginWait");
  EXPECT_EQ(core.reply(2), account_error_line(2, "Sign in denied or expired"));

  const std::vector<RecordedRequest> polls = server_.requests_to(kTokenPath);
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_EQ(polls[0].method, "POST");
  EXPECT_EQ(polls[0].body, R"({"client_id":"tamrix-desktop","device_code":"dev-\"1\"",)"
                           R"("grant_type":"urn:ietf:params:oauth:grant-type:device_code"})");
  EXPECT_EQ(polls[0].header("content-type").value_or(""), "application/json");
  EXPECT_FALSE(polls[0].header("authorization").has_value());
  // The offered interval is 0, so the floor of one second applies before the first poll too. 0.95
  // leaves a little slack in the measurement.
  EXPECT_GE(seconds_between(core.sent_at(2), tokens.seen()[0].at), 0.95);

  // The ended wait did not give its sign-in back.
  core.send(3, "account.loginWait");
  EXPECT_EQ(core.reply(3), account_error_line(3, "No sign in in progress"));
}

TEST_F(DeviceLogin, SecondWaitFindsNothingAndTheFirstGoesOn) {
  offer("dev-1");
  // Pending is repeated for every poll, so this wait does not end by itself within the test and
  // needs the cancel at the end.
  TokenScript tokens(server_, {answer(400, kPending)});
  Core core(server_.origin());
  core.send(1, "account.loginStart");
  ASSERT_EQ(core.reply(1), started_reply(1, server_.origin()));
  core.send(2, "account.loginWait");
  // Requests run concurrently, so the second wait is sent once the first has polled: before
  // that, either of the two could be the one to take the sign-in.
  ASSERT_TRUE(tokens.wait_for(1, 20s));
  core.send(3, "account.loginWait");
  EXPECT_EQ(core.reply(3), account_error_line(3, "No sign in in progress"));
  // The first wait polls on after the second has been answered.
  const auto answered = core.replied_at(3);
  ASSERT_TRUE(tokens.wait_for(2, 20s));
  // back() is the latest poll seen, the second or a later one. Its arrival after reply 3 shows
  // that the refused wait did not disturb the running one.
  EXPECT_GT(tokens.seen().back().at, answered);
  core.send(4, "account.loginCancel");
  // The replies to 2 and 4 may be written in either order; while reply(4) looks for its own line,
  // Core keeps one that answers 2.
  EXPECT_EQ(core.reply(4), result_line(4, R"({"cancelled":true})"));
  EXPECT_EQ(core.reply(2), account_error_line(2, "Sign in cancelled"));
}

TEST_F(DeviceLogin, CancelEndsTheWaitAtOnce) {
  offer("dev-1");
  // After "slow_down" the wait sits out six seconds, so an answer much sooner is the cancel's.
  TokenScript tokens(server_, {answer(400, kSlowDown)});
  Core core(server_.origin());
  core.send(1, "account.loginStart");
  ASSERT_EQ(core.reply(1), started_reply(1, server_.origin()));
  core.send(2, "account.loginWait");
  // A poll is noted before its answer goes out, so the cancel may reach the service while the
  // answer is still on its way or during the long pause. It must end the wait in both cases.
  ASSERT_TRUE(tokens.wait_for(1, 20s));
  const auto slowed = tokens.seen()[0].at;
  core.send(3, "account.loginCancel");
  EXPECT_EQ(core.reply(3), result_line(3, R"({"cancelled":true})"));
  EXPECT_EQ(core.reply(2), account_error_line(2, "Sign in cancelled"));
  // Four seconds lies well between a prompt cancel and the six-second pause, so a loaded machine
  // does not fail the test and a cancel noticed only at the next poll does.
  EXPECT_LT(seconds_between(slowed, core.replied_at(2)), 4.0);
  EXPECT_EQ(tokens.seen().size(), 1u);
  // Nothing is left to cancel, and nothing to wait for.
  core.send(4, "account.loginCancel");
  // Cancelling is idempotent: the answer is the same with nothing left to cancel.
  EXPECT_EQ(core.reply(4), result_line(4, R"({"cancelled":true})"));
  core.send(5, "account.loginWait");
  EXPECT_EQ(core.reply(5), account_error_line(5, "No sign in in progress"));
}

TEST_F(DeviceLogin, CancelWithoutAWaitLeavesTheSignInPending) {
  offer("dev-1");
  // The two answers make the wait poll twice, so it is seen to go on normally after the earlier
  // cancel and not just to start.
  TokenScript tokens(server_, {answer(400, kPending), answer(400, kDenied)});
  Core core(server_.origin());
  core.send(1, "account.loginStart");
  ASSERT_EQ(core.reply(1), started_reply(1, server_.origin()));
  core.send(2, "account.loginCancel");
  // The reply says cancelled even though no wait was running; what follows shows that the pending
  // sign-in was kept.
  EXPECT_EQ(core.reply(2), result_line(2, R"({"cancelled":true})"));
  core.send(3, "account.loginWait");
  EXPECT_EQ(core.reply(3), account_error_line(3, "Sign in denied or expired"));
  const std::vector<TokenScript::Seen> seen = tokens.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, token_body("dev-1"));
  EXPECT_EQ(seen[1].body, token_body("dev-1"));
}

TEST_F(DeviceLogin, NewerWaitCancelsTheOlderOneAndPollsWithItsOwnCode) {
  offer("dev-1");
  // The first code is slowed down to six seconds; the second is refused at its first poll.
  TokenScript tokens(server_, [](const std::string& body, std::size_t) {
    // The answer depends on the code and not on the index, so it stays right in whatever order
    // polls for the two sign-ins arrive.
    return body == token_body("dev-1") ? answer(400, kSlowDown) : answer(400, kDenied);
  });
  Core core(server_.origin());
  core.send(1, "account.loginStart");
  ASSERT_EQ(core.reply(1), started_reply(1, server_.origin()));
  core.send(2, "account.loginWait");
  ASSERT_TRUE(tokens.wait_for(1, 20s));
  const auto slowed = Clock::now();

  // A start while a wait runs leaves that wait alone; the wait after it replaces the first.
  offer("dev-2");
  core.send(3, "account.loginStart");
  // Awaiting the start's reply ensures that dev-2 is pending before the next wait is sent.
  ASSERT_EQ(core.reply(3), started_reply(3, server_.origin()));
  core.send(4, "account.loginWait");
  // No loginCancel was sent, so this message comes from the newer wait taking over.
  EXPECT_EQ(core.reply(2), account_error_line(2, "Sign in cancelled"));
  EXPECT_LT(seconds_between(slowed, core.replied_at(2)), 4.0);
  EXPECT_EQ(core.reply(4), account_error_line(4, "Sign in denied or expired"));
  const std::vector<TokenScript::Seen> seen = tokens.seen();
  // Exactly two polls: the older wait did not poll again once it was replaced.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, token_body("dev-1"));
  EXPECT_EQ(seen[1].body, token_body("dev-2"));
}

// ---------------------------------------------------------------------------------------------
// The poll interval and the lifetime.

TEST(DeviceLoginNetworkDown, WaitPollsOnUntilItExpires) {
  // Held by pointer so that the server can be taken away in the middle of the test.
  auto server = std::make_unique<FakeHttpServer>();
  ASSERT_TRUE(server->listening()) << server->error();
  // Copied now, because the expected reply is still needed and the server object will be gone.
  const std::string origin = server->origin();
  server->respond(std::string(kCodePath),
                  answer(200, fakes::device_code_answer({.origin = origin, .expires_in = "3"})));
  Core core(origin);
  core.send(1, "account.loginStart");
  ASSERT_EQ(core.reply(1), started_reply(1, origin, "3.0"));
  // The start has been answered, so from here on only polls are affected: they find no server.
  // Such a failure skips the poll and does not end the wait.
  server.reset();
  core.send(2, "account.loginWait");
  // This message is the service's own verdict on the lifetime; "Sign in denied or expired" would
  // mean that the server had answered a poll.
  EXPECT_EQ(core.reply(2), account_error_line(2, "Sign in expired"));
  const double waited = seconds_between(core.sent_at(2), core.replied_at(2));
  // The lifetime is three seconds, less a little slack. The upper bound allows for a slow machine
  // yet still shows that the wait does end.
  EXPECT_GE(waited, 2.95);
  EXPECT_LT(waited, 10.0);
}

// A token request lost on the kept connection, read whole and then reset or closed unanswered:
// that poll is skipped, not sent again at once, and the next comes an interval later.
TEST(DeviceLoginLostPoll, IsNotSentAgainBeforeTheNextInterval) {
  for (const RawReply::Then then : {RawReply::Then::kReset, RawReply::Then::kClose}) {
    SCOPED_TRACE(then == RawReply::Then::kReset ? "reset" : "closed");
    // The handler captures these three by reference and runs on the server's threads, so they are
    // declared before the server and outlive it. The port is atomic because it is known only once
    // the server exists.
    std::atomic<int> port{0};
    std::mutex mutex;
    std::vector<Clock::time_point> polls;
    RawServer server([&](const RawRequest& request) {
      // The space after the path makes the match exact. Whatever else arrives is taken for a token
      // poll.
      if (request.request_line.starts_with("POST /api/auth/device/code ")) {
        return RawReply::respond(
            200, fakes::device_code_answer(
                     {.origin = "http://127.0.0.1:" + std::to_string(port.load())}));
      }
      std::lock_guard lock(mutex);
      polls.push_back(Clock::now());
      // The first poll is read and then dropped with no bytes sent; the second is refused, which
      // ends the wait.
      if (polls.size() == 1) return RawReply::send("", then);
      return RawReply::respond(400, kDenied);
    });
    ASSERT_TRUE(server.listening()) << server.error();
    // Set before the service starts, so no device code answer can carry port 0 in its URL.
    port = server.port();
    Core core(server.origin());
    core.send(1, "account.loginStart");
    ASSERT_EQ(core.reply(1), started_reply(1, server.origin()));
    core.send(2, "account.loginWait");
    EXPECT_EQ(core.reply(2), account_error_line(2, "Sign in denied or expired"));

    // The server is still running, so its handler could still touch the list.
    std::lock_guard lock(mutex);
    ASSERT_EQ(polls.size(), 2u);
    // The interval of 0 is polled at the floor of one second.
    EXPECT_GE(seconds_between(polls[0], polls[1]), 0.9);
    const std::vector<RawRequest> requests = server.requests();
    // The start, the lost poll and the poll after it. A repeat sent at once would make a fourth.
    ASSERT_EQ(requests.size(), 3u);
    // The lost poll went out on the first connection, the one the start had used. That is the case
    // where an HTTP client is tempted to resend by itself, so without this check the test might
    // not exercise it.
    EXPECT_EQ(requests[1].connection, 0u);
  }
}

TEST_F(DeviceLogin, HugeIntervalWaitsUntilCancelled) {
  // 1.7e308 is close to the largest double, and 1e19 seconds is beyond a signed 64-bit integer
  // (about 9.2e18). Converted to a clock duration unchecked, either would overflow and could turn
  // into a deadline already past.
  offer("dev-1", "1.7e308", "1e19");
  Core core(server_.origin());
  core.send(1, "account.loginStart");
  ASSERT_EQ(core.reply(1), started_reply(1, server_.origin(), "1.7e308"));
  core.send(2, "account.loginWait");
  // Nothing shows that the wait has begun, and a cancel that comes before it cancels nothing,
  // so cancel again until the wait ends.
  std::string waited;
  // At most twenty cancels, ids 3 to 22, with up to a second after each for the wait to end.
  for (int id = 3; id < 23 && waited.empty(); ++id) {
    core.send(id, "account.loginCancel");
    EXPECT_EQ(core.reply(id), result_line(id, R"({"cancelled":true})"));
    // Empty on a timeout, which sends the loop round again. If no cancel ever took effect, the
    // comparison after the loop fails on the empty string.
    waited = core.reply(2, 1s);
  }
  EXPECT_EQ(waited, account_error_line(2, "Sign in cancelled"));
  EXPECT_TRUE(server_.requests_to(kTokenPath).empty());
  EXPECT_TRUE(core.finish().is(0));
}

// ---------------------------------------------------------------------------------------------
// Token answers that end the wait without a token.

struct DeniedCase {
  const char* name;
  std::vector<ScriptedResponse> answers;
  // How many token requests the wait makes. It shows that the wait ended at the answer meant to
  // end it and did not poll on.
  std::size_t polls;
};

void PrintTo(const DeniedCase& c, std::ostream* os) { *os << c.name; }

class DeviceLoginDenied : public DeviceLogin, public ::testing::WithParamInterface<DeniedCase> {};

TEST_P(DeviceLoginDenied, EndsWithDeniedOrExpired) {
  const DeniedCase& c = GetParam();
  offer("dev-1");
  TokenScript tokens(server_, c.answers);
  Core core(server_.origin());
  core.send(1, "account.loginStart");
  ASSERT_EQ(core.reply(1), started_reply(1, server_.origin()));
  core.send(2, "account.loginWait");
  EXPECT_EQ(core.reply(2), account_error_line(2, "Sign in denied or expired"));
  // Read after the wait has been answered, when no further poll is due.
  EXPECT_EQ(tokens.seen().size(), c.polls);
}

// A token counts only as a string in a successful answer: 42 is no token, nor is "tok" under
// status 400. An "error" that is an object is not searched for "slow_down". An HTTP answer such as
// 503 or 429 ends the wait, unlike a lost connection, which costs just one poll.
const DeniedCase kDeniedCases[] = {
    {"OkWithoutTokenOrError", {answer(200, R"({"token_type":"Bearer"})")}, 1},
    {"OkWithTokenOfAnotherType", {answer(200, R"({"access_token":42})")}, 1},
    {"OkWithNull", {answer(200, "null")}, 1},
    {"PendingThenDenied", {answer(400, kPending), answer(400, kDenied)}, 2},
    {"TokenWithoutErrorOn400", {answer(400, R"({"access_token":"tok"})")}, 1},
    {"ServerErrorNotJson", {answer(503, "<html>Service Unavailable</html>")}, 1},
    {"AccessDenied", {answer(400, kDenied)}, 1},
    {"ExpiredToken", {answer(400, R"({"error":"expired_token"})")}, 1},
    {"ErrorNotAString", {answer(400, R"({"error":{"code":"slow_down"}})")}, 1},
    {"TooManyRequestsWithoutBody", {answer(429, "")}, 1},
};

INSTANTIATE_TEST_SUITE_P(Answers, DeviceLoginDenied, ::testing::ValuesIn(kDeniedCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------------------------
// A granted sign-in: the token is stored, and the answer is the session status.

constexpr std::string_view kSessionPath = "/api/auth/get-session";
const std::string kSession = fakes::session_answer(R"("createdAt":"2026-01-01")");
const std::string kSignedIn = fakes::signed_in_result();

// Sign-ins that reach a token. The tests must start Core with `vault_.env()`; without it the vault
// helper cannot start and storing the token would fail.
class DeviceLoginGranted : public DeviceLogin {
 protected:
  void SetUp() override {
    // The override replaces the base's SetUp, so the check that the server listens has to be
    // called by hand.
    DeviceLogin::SetUp();
    server_.respond(std::string(kSessionPath), answer(200, kSession));
  }

  // The session requests' bearer headers, in order.
  std::vector<std::string> session_authorizations() const {
    std::vector<std::string> found;
    for (const RecordedRequest& request : server_.requests_to(kSessionPath)) {
      found.push_back(request.header("authorization").value_or("(none)"));
    }
    return found;
  }

  FakeVault vault_;
};

struct GrantedCase {
  const char* name;
  std::string answer;
  // The token expected in the vault and in the session request.
  std::string token;
};

void PrintTo(const GrantedCase& c, std::ostream* os) { *os << c.name; }

class DeviceLoginGrantedToken : public DeviceLoginGranted,
                                public ::testing::WithParamInterface<GrantedCase> {};

TEST_P(DeviceLoginGrantedToken, StoresTheTokenAndAnswersWhatStatusAnswers) {
  const GrantedCase& c = GetParam();
  offer("dev-1");
  // Pending comes first, so the token is granted at the second poll and the wait is seen to carry
  // on to it.
  TokenScript tokens(server_, {answer(400, kPending), answer(200, c.answer)});
  Core core(server_.origin(), vault_.env());
  core.send(1, "account.loginStart");
  ASSERT_EQ(core.reply(1), started_reply(1, server_.origin()));
  core.send(2, "account.loginWait");
  EXPECT_EQ(core.reply(2), result_line(2, kSignedIn));
  EXPECT_EQ(tokens.seen().size(), 2u);

  // One set with the token, then the status's get; the session asked with the stored token.
  const std::vector<fakes::VaultCall> calls = vault_.calls();
  ASSERT_EQ(calls.size(), 2u);
  // Fatal, because the arguments are indexed next.
  ASSERT_EQ(calls[0].args.size(), 3u);
  EXPECT_EQ(calls[0].args[0], "set");
  EXPECT_EQ(calls[0].args[1], "Tamrix Code");
  // The token reaches the helper through its input and not as an argument, where other processes
  // could see it in the process list.
  EXPECT_EQ(calls[0].input, c.token);
  EXPECT_EQ(calls[1].args[0], "get");
  EXPECT_EQ(vault_.stored(), c.token);
  // A server drops the whitespace at the end of a field value, so "Bearer " arrives as "Bearer".
  const std::string bearer = c.token.empty() ? "Bearer" : "Bearer " + c.token;
  // Comparing the whole list also checks that the session was asked for just once.
  EXPECT_EQ(session_authorizations(), std::vector<std::string>{bearer});

  // The wait's answer is exactly what a status request answers now.
  core.send(3, "account.status");
  // Sent after the counts above were taken, so that what it asks of the vault and the server does
  // not mix with them.
  EXPECT_EQ(core.reply(3), result_line(3, kSignedIn));
  // The sign-in is over: nothing pending, nothing to cancel.
  core.send(4, "account.loginWait");
  EXPECT_EQ(core.reply(4), account_error_line(4, "No sign in in progress"));
}

// An empty string is still a token: it is stored and used like any other. Under status 200 a token
// also wins over an "error" beside it, even one that would otherwise mean polling on.
const GrantedCase kGrantedCases[] = {
    {"Token", R"({"access_token":"tok-1","token_type":"Bearer","expires_in":3600})", "tok-1"},
    {"EmptyToken", R"({"access_token":""})", ""},
    {"TokenBesideAnError", R"({"error":"authorization_pending","access_token":"tok-2"})", "tok-2"},
};

INSTANTIATE_TEST_SUITE_P(Answers, DeviceLoginGrantedToken, ::testing::ValuesIn(kGrantedCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(DeviceLoginGranted, StoreFailureEndsTheWaitWithTheVaultMessage) {
  offer("dev-1");
  TokenScript tokens(server_, {answer(200, fakes::token_granted("tok-1"))});
  // The helper fails on "set", so the token is granted but cannot be kept.
  vault_.script("set", VaultScript{.exit_status = 1});
  Core core(server_.origin(), vault_.env());
  core.send(1, "account.loginStart");
  ASSERT_EQ(core.reply(1), started_reply(1, server_.origin()));
  core.send(2, "account.loginWait");
  EXPECT_EQ(core.reply(2),
            account_error_line(2,
                               "Secure credential storage unavailable. Unlock Keychain or enable "
                               "Secret Service."));
  // The one call is the failed set. The status step, with its get and its session request, must
  // not follow, since it would run without the new token.
  EXPECT_EQ(vault_.calls().size(), 1u);
  EXPECT_FALSE(vault_.stored().has_value());
  EXPECT_TRUE(server_.requests_to(kSessionPath).empty());
}

TEST_F(DeviceLoginGranted, StatusFailureAfterStoringKeepsTheToken) {
  offer("dev-1");
  TokenScript tokens(server_, {answer(200, fakes::token_granted("tok-1"))});
  // Here "set" works and the "get" of the status step fails, after the token is already in the
  // vault.
  vault_.script("get", VaultScript{.exit_status = 3});
  Core core(server_.origin(), vault_.env());
  core.send(1, "account.loginStart");
  ASSERT_EQ(core.reply(1), started_reply(1, server_.origin()));
  core.send(2, "account.loginWait");
  EXPECT_EQ(core.reply(2),
            account_error_line(2,
                               "Secure credential storage unavailable. Unlock Keychain or enable "
                               "Secret Service."));
  // The wait's message is the same as when storing fails, so the vault's content is what tells the
  // two apart. The token must survive, so that a later status request can find it.
  EXPECT_EQ(vault_.stored(), "tok-1");
}

}  // namespace
}  // namespace tamrix::testing
