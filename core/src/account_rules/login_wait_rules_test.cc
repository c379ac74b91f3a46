// The sign-in wait's rules, step by step on a clock that the test hands in.
#include "account_rules/login_wait_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "account_rules/token_answer.h"

namespace tamrix::account {
namespace {

using namespace std::chrono_literals;
using Kind = LoginStep::Kind;
using Duration = LoginClock::duration;
using TimePoint = LoginClock::time_point;

// Any time point far from both ends of the clock's range.
const TimePoint kStart = TimePoint(1000h);

// Drives LoginWaitRules through tables of cases in which time points are offsets from kStart, so
// the tests neither sleep nor read a clock. Each resulting LoginStep is turned into text here, and
// expected waits and failures go through the same function, so a mismatch prints readably. Token
// answers are either read from a raw body with read_token_answer() or built directly as a
// TokenAnswer. The interval is state that a slow down changes, so tables with such answers build a
// new rules object for each row.
std::string describe(const LoginStep& step) {
  switch (step.kind) {
    case Kind::kWait:
      // Counted from kStart, so a 1 s wait that begins at kStart + 30 s reads "wait
      // 31000000000ns".
      return "wait " + std::to_string((step.until - kStart).count()) + "ns";
    case Kind::kSendTokenRequest:
      return "send";
    case Kind::kStoreToken:
      return "store";
    case Kind::kFail:
      return "fail \"" + std::string(step.message) + "\"";
  }
  // A kind not listed above ends as text that matches no expected step, so the comparison fails.
  return "?";
}

// Expected waits pass through describe() too, so both sides of a comparison share one format.
std::string wait_until(TimePoint until) { return describe({Kind::kWait, until, {}}); }
std::string fails(const char* message) { return describe({Kind::kFail, {}, message}); }

// One token request's result; a missing status and a null body are different cases, since only the
// first skips read_token_answer().
struct AnswerCase {
  const char* name;
  std::optional<int> status;  // none: no response at all
  const char* body;           // nullptr: the body could not be read
  std::string next;           // the step after the answer, at kStart + 30 s
  // Each row starts at 1 s, so 6 s appears only after a slow down.
  Duration interval_after;
  // Rows that grant nothing keep the default, which also checks that no token comes out with them.
  const char* token = "";
};

TEST(LoginWaitRules, TokenAnswerDecidesTheNextStep) {
  // Later than the start, so an expected at + 1s proves that the wait is counted from the answer
  // and not from kStart. A slow down gives 1 s + 5 s, hence at + 6s.
  const TimePoint at = kStart + 30s;
  const AnswerCase cases[] = {
      {"200 token", 200, R"({"access_token":"tok","token_type":"Bearer"})", "store", 1s, "tok"},
      {"200 empty token is a token", 200, R"({"access_token":""})", "store", 1s},
      {"201 token beside a retry code", 201,
       R"({"access_token":"tok","error":"authorization_pending"})", "store", 1s, "tok"},
      {"400 pending polls on", 400, R"({"error":"authorization_pending"})", wait_until(at + 1s),
       1s},
      {"400 slow down polls on further apart", 400, R"({"error":"slow_down"})", wait_until(at + 6s),
       6s},
      {"no response polls on, unreported", std::nullopt, nullptr, wait_until(at + 1s), 1s},
      {"200 neither token nor error", 200, R"({"token_type":"Bearer"})",
       fails("Sign in denied or expired"), 1s},
      {"200 token not a string", 200, R"({"access_token":42})", fails("Sign in denied or expired"),
       1s},
      {"200 null", 200, "null", fails("Sign in denied or expired"), 1s},
      {"200 unreadable body", 200, nullptr, fails("Sign in denied or expired"), 1s},
      {"400 token without error", 400, R"({"access_token":"tok"})",
       fails("Sign in denied or expired"), 1s},
      {"503 not JSON", 503, "<html>Service Unavailable</html>", fails("Sign in denied or expired"),
       1s},
      {"400 access_denied", 400, R"({"error":"access_denied"})", fails("Sign in denied or expired"),
       1s},
      {"400 expired_token", 400, R"({"error":"expired_token"})", fails("Sign in denied or expired"),
       1s},
      {"400 error not a string", 400, R"({"error":{"code":"slow_down"}})",
       fails("Sign in denied or expired"), 1s},
      {"429 empty body", 429, "", fails("Sign in denied or expired"), 1s},
  };
  for (const AnswerCase& c : cases) {
    // New for each row: a slow down's longer interval would otherwise carry over into the rows
    // after it.
    LoginWaitRules rules(kStart, 900s, 1s);
    std::optional<TokenAnswer> answer;
    if (c.status.has_value()) {
      // A std::string must not be built from a null pointer, so an unreadable body becomes "" here
      // and is passed as null below.
      std::string body = c.body == nullptr ? "" : c.body;
      const bool success = *c.status >= 200 && *c.status <= 299;
      answer = read_token_answer(success, c.body == nullptr ? nullptr : &body);
    }
    // Null stands for no response at all, which polls on; an unreadable body still yields an
    // answer, and that one is denied.
    const LoginStep next = rules.answered(answer.has_value() ? &*answer : nullptr, at);
    EXPECT_EQ(describe(next), c.next) << c.name;
    EXPECT_EQ(rules.interval(), c.interval_after) << c.name;
    // A granted token stays in the answer, for the caller to store and wipe.
    if (answer.has_value()) {
      EXPECT_EQ(answer->access_token, c.token) << c.name;
    }
  }
}

// Why a wait ended: the interval elapsed, the channel changed, or both, with the order in which
// the two are looked at.
struct WakeCase {
  bool elapsed;
  bool changed;
  WakeOrder order;
  std::string next;
};

TEST(LoginWaitRules, WakeReasonAndDrawDecideBetweenCancelAndRequest) {
  const WakeCase cases[] = {
      {true, false, WakeOrder::kIntervalFirst, "send"},
      {true, false, WakeOrder::kChannelFirst, "send"},
      {false, true, WakeOrder::kIntervalFirst, fails("Sign in cancelled")},
      {false, true, WakeOrder::kChannelFirst, fails("Sign in cancelled")},
      // Both hold: the draw alone decides which one is seen.
      {true, true, WakeOrder::kIntervalFirst, "send"},
      {true, true, WakeOrder::kChannelFirst, fails("Sign in cancelled")},
  };
  // One const object serves all rows, because woke() decides without changing the rules.
  const LoginWaitRules rules(kStart, 900s, 1s);
  for (const WakeCase& c : cases) {
    const LoginStep next = rules.woke(LoginWake{c.elapsed, c.changed}, c.order);
    EXPECT_EQ(describe(next), c.next)
        << "elapsed " << c.elapsed << ", changed " << c.changed << ", channel first "
        << (c.order == WakeOrder::kChannelFirst);
  }
}

// A cycle that begins `since_start` after the wait's start, under a deadline of kStart +
// `lifetime`.
struct DeadlineCase {
  const char* name;
  Duration lifetime;
  Duration since_start;  // when the cycle begins
  std::string next;
};

TEST(LoginWaitRules, DeadlineIsCheckedAtTheTopOfEachCycle) {
  // The deadline itself already counts as expired, while 1 ns earlier a full interval is still
  // granted. With 600 s, a cycle begun at 600 s - 1 ns waits until 601 s - 1 ns: the wait is not
  // cut short at the deadline.
  const DeadlineCase cases[] = {
      {"first cycle waits one interval", 600s, 0s, wait_until(kStart + 1s)},
      {"just before the deadline a cycle still waits and polls", 600s, 600s - 1ns,
       wait_until(kStart + 601s - 1ns)},
      {"at the deadline", 600s, 600s, fails("Sign in expired")},
      {"past the deadline", 600s, 900s, fails("Sign in expired")},
      {"shortest lifetime", 1ns, 0s, wait_until(kStart + 1s)},
      {"shortest lifetime, next cycle", 1ns, 1s, fails("Sign in expired")},
      {"no lifetime at all", 0s, 0s, fails("Sign in expired")},
  };
  for (const DeadlineCase& c : cases) {
    const LoginWaitRules rules(kStart, c.lifetime, 1s);
    EXPECT_EQ(rules.deadline(), kStart + c.lifetime) << c.name;
    EXPECT_EQ(describe(rules.begin_cycle(kStart + c.since_start)), c.next) << c.name;
  }

  // The deadline counts from the wait's start, whenever the sign-in was started; and a pending
  // answer that arrives past it ends the wait at the next cycle's top.
  LoginWaitRules rules(kStart, 600s, 1s);
  const TokenAnswer pending{TokenAnswer::Kind::kPending, {}};
  // An answer at 599 s still gets its whole 1 s wait, which ends exactly on the deadline.
  EXPECT_EQ(describe(rules.answered(&pending, kStart + 599s)), wait_until(kStart + 600s));
  EXPECT_EQ(describe(rules.answered(&pending, kStart + 600s)), fails("Sign in expired"));
  // No response meets the same deadline check as a pending answer, so a lost connection cannot
  // keep the wait going past it.
  EXPECT_EQ(describe(rules.answered(nullptr, kStart + 601s)), fails("Sign in expired"));
}

// A run of answers to one rules object; `waits` is indexed alongside `answers`, so it needs an
// entry for each of them.
struct GrowthCase {
  const char* name;
  Duration interval;
  std::vector<std::optional<TokenAnswer::Kind>> answers;  // none: no response
  // The wait that each answer leads to, counted from that answer.
  std::vector<Duration> waits;
};

TEST(LoginWaitRules, EachSlowDownAddsFiveSecondsForTheRestOfTheWait) {
  using TK = TokenAnswer::Kind;
  // Each slow down adds 5 s to the current interval, so 2500 ms becomes 7500 ms and then 12500 ms.
  // Pending answers and missing responses leave it as it is, neither growing nor resetting it.
  const GrowthCase cases[] = {
      {"1, 6, 11, 16", 1s, {TK::kSlowDown, TK::kSlowDown, TK::kSlowDown}, {6s, 11s, 16s}},
      {"fraction stays", 2500ms, {TK::kSlowDown, TK::kSlowDown}, {7500ms, 12500ms}},
      {"pending keeps the longer interval",
       1s,
       {TK::kSlowDown, TK::kPending, TK::kPending},
       {6s, 6s, 6s}},
      {"no response keeps it too", 1s, {TK::kSlowDown, std::nullopt, TK::kSlowDown}, {6s, 6s, 11s}},
      {"pending alone changes nothing", 1500ms, {TK::kPending, TK::kPending}, {1500ms, 1500ms}},
  };
  for (const GrowthCase& c : cases) {
    // The answers span at most 21 s, so a lifetime of 24 h keeps the deadline out of these rows.
    LoginWaitRules rules(kStart, 24h, c.interval);
    EXPECT_EQ(describe(rules.begin_cycle(kStart)), wait_until(kStart + c.interval)) << c.name;
    TimePoint now = kStart;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      // Moving the time between answers shows that each wait starts at its own answer: in the
      // first row the answers at 7, 14 and 21 s lead to waits until 13, 25 and 37 s.
      now += 7s;
      std::optional<TokenAnswer> answer;
      if (c.answers[i].has_value()) answer = TokenAnswer{*c.answers[i], {}};
      const LoginStep next = rules.answered(answer.has_value() ? &*answer : nullptr, now);
      EXPECT_EQ(describe(next), wait_until(now + c.waits[i])) << c.name << ", answer " << i;
    }
  }
}

// Lifetimes and intervals at the end of the representable range, where plain addition to a time
// point or a duration would overflow.
struct HugeCase {
  const char* name;
  Duration lifetime;
  Duration interval;
  int slow_downs;
  TimePoint deadline;
  Duration interval_after;
  std::string next;  // the step at kStart after the slow downs
};

TEST(LoginWaitRules, HugeValuesSaturateInsteadOfOverflowing) {
  // Sums stop at the type's maximum. Duration::max() - 3s plus the 5 s of a slow down would pass
  // the end by 2 s, so the interval becomes Duration::max(), and kStart plus that becomes
  // TimePoint::max().
  const HugeCase cases[] = {
      // An overflowed deadline would lie in the past and expire the wait at once.
      {"longest lifetime", Duration::max(), 1s, 0, TimePoint::max(), 1s, wait_until(kStart + 1s)},
      {"longest interval waits to the clock's end", 900s, Duration::max(), 0, kStart + 900s,
       Duration::max(), wait_until(TimePoint::max())},
      {"slow down on the longest interval", 900s, Duration::max(), 2, kStart + 900s,
       Duration::max(), wait_until(TimePoint::max())},
      {"slow down just below the end", 900s, Duration::max() - 3s, 1, kStart + 900s,
       Duration::max(), wait_until(TimePoint::max())},
  };
  const TokenAnswer slow_down{TokenAnswer::Kind::kSlowDown, {}};
  for (const HugeCase& c : cases) {
    LoginWaitRules rules(kStart, c.lifetime, c.interval);
    // Rows without slow downs are judged by this first step; in the others the last answer's step
    // replaces it.
    LoginStep step = rules.begin_cycle(kStart);
    // Two slow downs in one row check that an interval already at its maximum stays there when
    // more is added.
    for (int i = 0; i < c.slow_downs; ++i) step = rules.answered(&slow_down, kStart);
    EXPECT_EQ(rules.deadline(), c.deadline) << c.name;
    EXPECT_EQ(rules.interval(), c.interval_after) << c.name;
    // Subtracting kStart from TimePoint::max() in describe() cannot overflow, since kStart lies
    // after the clock's epoch.
    EXPECT_EQ(describe(step), c.next) << c.name;
  }
}

}  // namespace
}  // namespace tamrix::account
