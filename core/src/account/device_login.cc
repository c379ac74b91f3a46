// Device sign-in with the device authorization grant.
#include "account/device_login.h"

#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "account/cancel_channel.h"
#include "account/server_answer_of.h"
#include "account/sign_in_effects.h"
#include "account/sign_in_wait.h"
#include "account/steady_wait_clock.h"
#include "account_rules/login_start_answer.h"
#include "account_rules/token_answer.h"
#include "base/wipe.h"
#include "json/value.h"
#include "json/writer.h"

namespace tamrix::account {
namespace {

constexpr std::string_view kCodePath = "/api/auth/device/code";
constexpr std::string_view kTokenPath = "/api/auth/device/token";
constexpr std::string_view kClientId = "tamrix-desktop";
constexpr std::string_view kGrantType = "urn:ietf:params:oauth:grant-type:device_code";

bool is_success(long status) { return status >= 200 && status <= 299; }

// A POST of a JSON body to a path of the account server; no header of its own besides the type.
http::Request post_json(const std::string& origin, std::string_view path,
                        const json::Object& body) {
  http::Request request;
  request.method = "POST";
  request.url = origin;
  request.url += path;
  request.headers.push_back({"content-type", "application/json"});
  // The writer lists members in byte order, which here is also the order the server documents.
  request.body = json::to_string(body);
  return request;
}

// A device code answer other than 2xx fails the start whatever its body says. Every token
// answer is read in full: an error answer names its reason in the body.
http::Request code_request(const std::string& origin) {
  json::Object body;
  body.insert_or_assign("client_id", kClientId);
  http::Request request = post_json(origin, kCodePath, body);
  request.needs_body = &is_success;
  return request;
}

http::Request token_request(const std::string& origin, const std::string& device_code) {
  json::Object body;
  body.insert_or_assign("client_id", kClientId);
  body.insert_or_assign("device_code", device_code);
  body.insert_or_assign("grant_type", kGrantType);
  return post_json(origin, kTokenPath, body);
}

// The sign-in wait's effects on the Account: token requests through its HTTP client, the token
// store through its vault, its status; and a coin for the order of a cycle's two conditions.
class AccountSignInEffects final : public SignInEffects {
 public:
  explicit AccountSignInEffects(const Account& account)
      : account_(account), coin_(std::random_device{}()) {}

  WakeOrder draw_wake_order() override {
    return (coin_() & 1) != 0 ? WakeOrder::kChannelFirst : WakeOrder::kIntervalFirst;
  }

  asio::awaitable<bool> request_token(const std::string& device_code,
                                      TokenAnswer& answer) override {
    http::Request request = token_request(account_.origin, device_code);
    auto response = co_await account_.client->send(std::move(request));
    if (!response.has_value()) co_return false;
    std::string* body = response->body.has_value() ? &*response->body : nullptr;
    TokenAnswer read = read_token_answer(is_success(response->status), body);
    // The granting answer names the token in its body, and a server may repeat it in a header.
    http::wipe_response(*response);
    answer.kind = read.kind;
    wipe(answer.access_token);
    answer.access_token = std::move(read.access_token);
    wipe(read.access_token);
    co_return true;
  }

  asio::awaitable<Result<void, std::string>> save_token(std::string token) override {
    auto saved = co_await account_.save_token(std::move(token));
    // A short token moves by copying its bytes, and leaves them behind.
    wipe(token);
    co_return saved;
  }

  asio::awaitable<MethodOutcome> status() override {
    auto outcome = co_await account_.status();
    co_return outcome;
  }

 private:
  const Account& account_;
  std::minstd_rand coin_;
};

}  // namespace

asio::awaitable<Result<LoginStarted, RpcError>> Account::login_start() const {
  http::Request request = code_request(origin);
  auto response = co_await client->send(std::move(request));
  auto started = read_login_start_answer(server_answer_of(response), origin);
  if (!started.has_value()) co_return unexpected(fail(started.error()));
  PendingLogin pending{std::move(started->device_code), started->lifetime, started->interval};
  co_return LoginStarted{std::move(started->reply), std::move(pending)};
}

asio::awaitable<MethodOutcome> Account::login_wait(PendingLogin pending) {
  AccountSignInEffects effects(*this);
  const SteadyWaitClock clock;
  auto outcome = co_await sign_in_wait(std::move(pending), effects, clock, cancel_signal);
  co_return outcome;
}

MethodOutcome Account::login_cancel() {
  // Signalled once out of the slot; letting it go then discards it.
  if (std::shared_ptr<CancelSender> sender = cancel_signal.take()) sender->signal();
  json::Object reply;
  reply.insert_or_assign("cancelled", true);
  return json::Value(std::move(reply));
}

}  // namespace tamrix::account
