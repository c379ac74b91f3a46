// The sign-in wait's coroutine in virtual time, with scripted token answers, store and status.
#include "account/sign_in_wait.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/cancel_channel.h"
#include "account_rules/token_answer.h"
#include "fakes/virtual_clock.h"
#include "json/value.h"

namespace tamrix::account {
namespace {

using namespace std::chrono_literals;
using fakes::VirtualClock;
using Duration = LoginClock::duration;
using TimePoint = LoginClock::time_point;
using AnswerKind = TokenAnswer::Kind;

constexpr TimePoint kStart = VirtualClock::kStart;

// One scripted token answer: its kind (none: no response at all), its token, how long the
// request takes in virtual time, and what else happens while it is out.
struct Scripted {
  std::optional<AnswerKind> kind;
  Duration takes = Duration::zero();
  std::function<void()> meanwhile = {};
  std::string token = "tok-1";
};

struct Request {
  TimePoint at;
  std::string device_code;
};

// The scripted world of one wait: answers in turn (the last one for every later request), draws
// in turn (the last one for every later cycle), and a record of what the wait asked for.
class ScriptedEffects final : public SignInEffects {
 public:
  explicit ScriptedEffects(const VirtualClock& clock) : clock_(clock) {}

  std::vector<Scripted> answers = {{AnswerKind::kPending}};
  std::vector<WakeOrder> draws = {WakeOrder::kIntervalFirst};
  Result<void, std::string> save_result;
  MethodOutcome status_result = json::Value("status");

  std::vector<Request> requests;
  std::size_t draws_taken = 0;
  std::vector<std::string> saved;
  std::size_t status_calls = 0;

  WakeOrder draw_wake_order() override { return draws[std::min(draws_taken++, draws.size() - 1)]; }

  asio::awaitable<bool> request_token(const std::string& device_code,
                                      TokenAnswer& answer) override {
    requests.push_back({clock_.now(), device_code});
    const Scripted& scripted = answers[std::min(requests.size() - 1, answers.size() - 1)];
    if (scripted.meanwhile) scripted.meanwhile();
    if (scripted.takes > Duration::zero()) {
      const auto executor = co_await asio::this_coro::executor;
      std::unique_ptr<WaitTimer> timer = clock_.make_timer(executor);
      co_await timer->wait_until(clock_.now() + scripted.takes);
    }
    if (!scripted.kind.has_value()) co_return false;
    answer.kind = *scripted.kind;
    answer.access_token = *scripted.kind == AnswerKind::kGranted ? scripted.token : "";
    co_return true;
  }

  asio::awaitable<Result<void, std::string>> save_token(std::string token) override {
    saved.push_back(token);
    co_return save_result;
  }

  asio::awaitable<MethodOutcome> status() override {
    ++status_calls;
    co_return status_result;
  }

 private:
  const VirtualClock& clock_;
};

// One or more waits sharing a cancel slot, run in virtual time.
class SignInRun {
 public:
  struct Wait {
    std::unique_ptr<ScriptedEffects> effects;
    std::optional<MethodOutcome> outcome;
    TimePoint ended{};
  };

  // Starts a wait at virtual time `at` (now by default) with the lifetime and interval given.
  Wait& start(Duration lifetime, Duration interval, std::string device_code = "dev-1",
              std::optional<TimePoint> at = std::nullopt) {
    waits_.push_back(std::make_unique<Wait>());
    Wait& wait = *waits_.back();
    wait.effects = std::make_unique<ScriptedEffects>(clock);
    PendingLogin pending{std::move(device_code), lifetime, interval};
    asio::co_spawn(context, run(&wait, std::move(pending), at.value_or(clock.now())),
                   [](const std::exception_ptr& escaped) {
                     if (escaped) std::rethrow_exception(escaped);
                   });
    return wait;
  }

  // Does `action` at virtual time `at`.
  void at(TimePoint when, std::function<void()> action) {
    asio::co_spawn(context, later(when, std::move(action)), [](const std::exception_ptr& escaped) {
      if (escaped) std::rethrow_exception(escaped);
    });
  }

  // What account.loginCancel does to the slot.
  std::function<void()> cancel() {
    return [this] {
      if (std::shared_ptr<CancelSender> sender = cancel_signal.take()) sender->signal();
    };
  }

  // Runs until every wait has ended; false if the run got stuck first.
  bool run() {
    return clock.run_until(context, [this] {
      for (const auto& wait : waits_) {
        if (!wait->outcome.has_value()) return false;
      }
      return true;
    });
  }

  asio::io_context context;
  VirtualClock clock;
  Slot<std::shared_ptr<CancelSender>> cancel_signal;

 private:
  std::vector<std::unique_ptr<Wait>> waits_;

  asio::awaitable<void> run(Wait* wait, PendingLogin pending, TimePoint when) {
    if (when > clock.now()) {
      const auto executor = co_await asio::this_coro::executor;
      std::unique_ptr<WaitTimer> timer = clock.make_timer(executor);
      co_await timer->wait_until(when);
    }
    auto outcome = co_await sign_in_wait(std::move(pending), *wait->effects, clock, cancel_signal);
    wait->outcome = std::move(outcome);
    wait->ended = clock.now();
  }

  asio::awaitable<void> later(TimePoint when, std::function<void()> action) {
    const auto executor = co_await asio::this_coro::executor;
    std::unique_ptr<WaitTimer> timer = clock.make_timer(executor);
    co_await timer->wait_until(when);
    action();
  }
};

using Wait = SignInRun::Wait;

std::string describe(const std::optional<MethodOutcome>& outcome) {
  if (!outcome.has_value()) return "(running)";
  if (outcome->has_value()) return "ok " + std::string((*outcome)->as_string());
  return "error " + std::to_string(outcome->error().code) + " " + outcome->error().message;
}

std::vector<Duration> request_times(const Wait& wait) {
  std::vector<Duration> times;
  for (const Request& request : wait.effects->requests) times.push_back(request.at - kStart);
  return times;
}

const std::string kDenied = "error -32000 Sign in denied or expired";
const std::string kCancelled = "error -32000 Sign in cancelled";
const std::string kExpired = "error -32000 Sign in expired";

TEST(SignInWait, FirstRequestGoesOutOneIntervalAfterTheWaitBegins) {
  SignInRun s;
  // The wait begins 5 minutes into the clock: the sign-in's own start does not count.
  Wait& wait = s.start(600s, 2500ms, "dev-\"7\"", kStart + 300s);
  wait.effects->answers = {{AnswerKind::kPending}, {AnswerKind::kDenied}};
  ASSERT_TRUE(s.run());
  EXPECT_EQ(describe(wait.outcome), kDenied);
  EXPECT_EQ(request_times(wait), (std::vector<Duration>{302500ms, 305s}));
  EXPECT_EQ(wait.effects->requests[0].device_code, "dev-\"7\"");
  EXPECT_EQ(wait.ended, kStart + 305s);
  EXPECT_TRUE(wait.effects->saved.empty());
  EXPECT_EQ(wait.effects->status_calls, 0u);
}

TEST(SignInWait, LifetimeCountsFromTheStartOfTheWait) {
  // A 600-second code whose wait begins 300 s into the clock gives up 600 s after the wait began,
  // every second polled until then; the last request goes out at the deadline itself, since the
  // deadline is looked at only at the top of a cycle.
  SignInRun s;
  Wait& wait = s.start(600s, 1s, "dev-1", kStart + 300s);
  wait.effects->answers = {{AnswerKind::kPending}};
  ASSERT_TRUE(s.run());
  EXPECT_EQ(describe(wait.outcome), kExpired);
  EXPECT_EQ(wait.ended, kStart + 900s);
  const std::vector<Duration> times = request_times(wait);
  ASSERT_EQ(times.size(), 600u);
  EXPECT_EQ(times.front(), 301s);
  EXPECT_EQ(times.back(), 900s);
}

TEST(SignInWait, ACancelWakesASuspendedWaitAtOnce) {
  struct Case {
    const char* name;
    // What ends the wait, 10 s into its 60-second interval.
    std::function<void(SignInRun&)> act;
  };
  const Case cases[] = {
      {"cancelled", [](SignInRun& test) { test.cancel()(); }},
      // Taken out and let go without a signal: the channel closes.
      {"discarded", [](SignInRun& test) { static_cast<void>(test.cancel_signal.take()); }},
      {"replaced by a newer wait",
       [](SignInRun& test) {
         test.start(900s, 1h, "dev-2").effects->answers = {{AnswerKind::kDenied}};
       }},
  };
  for (const Case& c : cases) {
    SignInRun test;
    Wait& wait = test.start(900s, 60s);
    test.at(kStart + 10s, [&test, &c] { c.act(test); });
    ASSERT_TRUE(test.clock.run_until(test.context, [&] { return wait.outcome.has_value(); }))
        << c.name;
    EXPECT_EQ(describe(wait.outcome), kCancelled) << c.name;
    EXPECT_EQ(wait.ended, kStart + 10s) << c.name;
    EXPECT_TRUE(wait.effects->requests.empty()) << c.name;
  }
}

struct InFlightCase {
  const char* name;
  std::optional<AnswerKind> answer;  // the answer of the request a cancel arrived during
  std::string outcome;
  std::size_t saved;
};

TEST(SignInWait, ACancelDuringATokenRequestTakesEffectInTheNextCycle) {
  const InFlightCase cases[] = {
      // The answer is still read, and no second request goes out.
      {"pending", AnswerKind::kPending, kCancelled, 0},
      {"slow down", AnswerKind::kSlowDown, kCancelled, 0},
      {"no response", std::nullopt, kCancelled, 0},
      {"denied", AnswerKind::kDenied, kDenied, 0},
      // A granted token wins over the cancel.
      {"granted", AnswerKind::kGranted, "ok status", 1},
  };
  for (const InFlightCase& c : cases) {
    for (const WakeOrder order : {WakeOrder::kIntervalFirst, WakeOrder::kChannelFirst}) {
      SignInRun test;
      Wait& wait = test.start(900s, 1s);
      wait.effects->draws = {order};
      wait.effects->answers = {{c.answer, 3s, test.cancel()}, {AnswerKind::kDenied}};
      ASSERT_TRUE(test.run()) << c.name;
      EXPECT_EQ(describe(wait.outcome), c.outcome) << c.name;
      EXPECT_EQ(request_times(wait), std::vector<Duration>{1s}) << c.name;
      // Ended when the answer came, without waiting out another interval.
      EXPECT_EQ(wait.ended, kStart + 4s) << c.name;
      EXPECT_EQ(wait.effects->saved.size(), c.saved) << c.name;
    }
  }
}

TEST(SignInWait, DeadlineAtTheTopOfACycleComesBeforeAPendingCancel) {
  SignInRun s;
  // The second request goes out at 2 s and answers at 6 s, past the 5-second lifetime, with a
  // cancel that came meanwhile.
  Wait& wait = s.start(5s, 1s);
  wait.effects->draws = {WakeOrder::kChannelFirst};
  wait.effects->answers = {{AnswerKind::kPending}, {AnswerKind::kPending, 4s, s.cancel()}};
  ASSERT_TRUE(s.run());
  EXPECT_EQ(describe(wait.outcome), kExpired);
  EXPECT_EQ(request_times(wait), (std::vector<Duration>{1s, 2s}));
  EXPECT_EQ(wait.ended, kStart + 6s);
}

TEST(SignInWait, EachSlowDownLengthensTheIntervalByFiveSeconds) {
  SignInRun s;
  Wait& wait = s.start(900s, 1s);
  wait.effects->answers = {{AnswerKind::kSlowDown},
                           {AnswerKind::kSlowDown},
                           {AnswerKind::kSlowDown, 2s},
                           {AnswerKind::kPending},
                           {AnswerKind::kDenied}};
  ASSERT_TRUE(s.run());
  EXPECT_EQ(describe(wait.outcome), kDenied);
  // Gaps of 1, 6, 11, then 16 counted from the answer that took 2 s, and 16 again.
  EXPECT_EQ(request_times(wait), (std::vector<Duration>{1s, 7s, 18s, 36s, 52s}));
}

TEST(SignInWait, RequestsWithoutAResponseAreNotReportedAndPollingGoesOn) {
  SignInRun s;
  // No response for a while, then an answer.
  Wait& answered = s.start(900s, 1s);
  answered.effects->answers = {{std::nullopt}, {std::nullopt, 10s}, {AnswerKind::kDenied}};
  ASSERT_TRUE(s.run());
  EXPECT_EQ(describe(answered.outcome), kDenied);
  EXPECT_EQ(request_times(answered), (std::vector<Duration>{1s, 2s, 13s}));

  // No response for the whole wait: it polls on until the deadline. The request at 4 s still
  // goes out, one interval after the last cycle began before the 3.5-second deadline.
  SignInRun down;
  Wait& expired = down.start(3500ms, 1s);
  expired.effects->answers = {{std::nullopt}};
  ASSERT_TRUE(down.run());
  EXPECT_EQ(describe(expired.outcome), kExpired);
  EXPECT_EQ(request_times(expired), (std::vector<Duration>{1s, 2s, 3s, 4s}));
  EXPECT_EQ(expired.ended, kStart + 4s);
}

TEST(SignInWait, TheDrawDecidesWhenTheIntervalEndsAsTheCancelComes) {
  // The cancel is due at the very time the interval ends, and is armed before the wait, so both
  // conditions hold when the wait wakes; each draw then shows the other outcome.
  struct Case {
    WakeOrder order;
    std::string outcome;
    std::size_t requests;
  };
  const Case cases[] = {
      {WakeOrder::kChannelFirst, kCancelled, 0},
      {WakeOrder::kIntervalFirst, kDenied, 1},
  };
  for (const Case& c : cases) {
    SignInRun test;
    test.at(kStart + 10s, test.cancel());
    Wait& wait = test.start(900s, 10s);
    wait.effects->draws = {c.order};
    wait.effects->answers = {{AnswerKind::kDenied}};
    ASSERT_TRUE(test.run());
    EXPECT_EQ(describe(wait.outcome), c.outcome);
    EXPECT_EQ(wait.effects->requests.size(), c.requests);
    EXPECT_EQ(wait.ended, kStart + 10s);
    EXPECT_EQ(wait.effects->draws_taken, 1u);
  }
}

TEST(SignInWait, AGrantedTokenIsStoredAndTheStatusAnswers) {
  SignInRun s;
  Wait& wait = s.start(900s, 1s);
  wait.effects->answers = {{AnswerKind::kPending}, {AnswerKind::kGranted, 0s, {}, ""}};
  ASSERT_TRUE(s.run());
  // An empty token is a token.
  EXPECT_EQ(describe(wait.outcome), "ok status");
  EXPECT_EQ(wait.effects->saved, std::vector<std::string>{""});
  EXPECT_EQ(wait.effects->status_calls, 1u);
  // The sign-in is over: its sending end is gone from the slot.
  EXPECT_EQ(s.cancel_signal.take(), nullptr);

  // A store failure ends the wait with the store's message, before any status.
  SignInRun failing;
  Wait& refused = failing.start(900s, 1s);
  refused.effects->answers = {{AnswerKind::kGranted}};
  refused.effects->save_result = unexpected(std::string("Secure credential storage unavailable"));
  ASSERT_TRUE(failing.run());
  EXPECT_EQ(describe(refused.outcome), "error -32000 Secure credential storage unavailable");
  EXPECT_EQ(refused.effects->saved, std::vector<std::string>{"tok-1"});
  EXPECT_EQ(refused.effects->status_calls, 0u);
}

TEST(SignInWait, AnOlderWaitGrantedAfterANewerBeganEndsTheNewer) {
  SignInRun s;
  // The older wait's request is out from 1 s to 6 s; the newer wait begins at 2 s and would poll
  // only every minute.
  Wait& older = s.start(900s, 1s, "dev-1");
  older.effects->answers = {{AnswerKind::kGranted, 5s}};
  Wait& newer = s.start(900s, 60s, "dev-2", kStart + 2s);
  ASSERT_TRUE(s.run());
  EXPECT_EQ(describe(older.outcome), "ok status");
  EXPECT_EQ(older.ended, kStart + 6s);
  // The older wait's success let go of the newer one's sending end, which ended it at once.
  EXPECT_EQ(describe(newer.outcome), kCancelled);
  EXPECT_EQ(newer.ended, kStart + 6s);
  EXPECT_TRUE(newer.effects->requests.empty());
}

}  // namespace
}  // namespace tamrix::account
