// Device sign-in with the device authorization grant.
#include "account/device_login.h"

#include <asio/this_coro.hpp>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "account/cancel_channel.h"
#include "account_rules/device.h"
#include "account_rules/login_durations.h"
#include "account_rules/token_answer.h"
#include "account_rules/verification_url.h"
#include "base/wipe.h"
#include "json/value.h"
#include "json/writer.h"

namespace tamrix::account {
namespace {

constexpr std::string_view kUnreachable =
    "Could not reach Tamrix. Check your connection and try again.";
constexpr std::string_view kCouldNotStart = "Could not start sign in";
constexpr std::string_view kInvalidResponse = "Invalid sign-in response";
constexpr std::string_view kExpired = "Sign in expired";
constexpr std::string_view kCancelled = "Sign in cancelled";
constexpr std::string_view kDenied = "Sign in denied or expired";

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

// Checks a device code answer and turns it into the reply and the sign-in to keep pending.
Result<LoginStarted, RpcError> started_from(const std::string& origin, const std::string& body) {
  std::optional<Device> device = decode_device(body);
  if (!device.has_value()) return unexpected(fail(kInvalidResponse));
  std::optional<std::string> url = verification_url(device->verification_uri_complete, origin);
  if (!url.has_value()) return unexpected(fail(kInvalidResponse));
  // Written so that NaN fails too, although JSON cannot spell it.
  if (!(device->expires_in > 0 && device->interval >= 0)) return unexpected(fail(kInvalidResponse));

  json::Object reply;
  reply.insert_or_assign("expiresIn", device->expires_in);
  reply.insert_or_assign("url", std::move(*url));
  reply.insert_or_assign("userCode", std::move(device->user_code));
  PendingLogin pending{std::move(device->device_code), seconds_to_duration(device->expires_in),
                       poll_interval(device->interval)};
  return LoginStarted{json::Value(std::move(reply)), std::move(pending)};
}

// Whether a poll cycle's wait ends as cancelled. When the interval has run out and the channel
// has fired as well, a coin decides which is seen first, so that neither always wins.
bool cancelled(const CancelReceiver::Wake& wake, bool channel_first) {
  if (channel_first) return wake.changed;
  return !wake.elapsed;
}

}  // namespace

asio::awaitable<Result<LoginStarted, RpcError>> Account::login_start() const {
  http::Request request = code_request(origin);
  auto response = co_await client->send(std::move(request));
  if (!response.has_value()) co_return unexpected(fail(kUnreachable));
  if (!is_success(response->status)) co_return unexpected(fail(kCouldNotStart));
  if (!response->body.has_value()) co_return unexpected(fail(kInvalidResponse));
  co_return started_from(origin, *response->body);
}

asio::awaitable<MethodOutcome> Account::login_wait(PendingLogin pending) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  CancelChannel channel = make_cancel_channel(executor);
  // A newer wait cancels the older one. Signalled outside the lock; letting it go discards it.
  if (std::shared_ptr<CancelSender> older = cancel_signal.exchange(std::move(channel.sender))) {
    older->signal();
  }

  // The lifetime counts from the start of the wait, not from the sign-in start.
  const LoginClock::time_point deadline = time_after(LoginClock::now(), pending.lifetime);
  LoginClock::duration interval = pending.interval;
  std::minstd_rand coin(std::random_device{}());
  std::string access_token;
  for (;;) {
    const LoginClock::time_point cycle_start = LoginClock::now();
    if (cycle_start >= deadline) co_return unexpected(fail(kExpired));
    const CancelReceiver::Wake wake =
        co_await channel.receiver.wait_for_change(time_after(cycle_start, interval));
    if (cancelled(wake, (coin() & 1) != 0)) co_return unexpected(fail(kCancelled));

    http::Request request = token_request(origin, pending.device_code);
    auto response = co_await client->send(std::move(request));
    // No answer at all is not reported: polling goes on until the deadline.
    if (!response.has_value()) continue;
    std::string* body = response->body.has_value() ? &*response->body : nullptr;
    TokenAnswer answer = read_token_answer(is_success(response->status), body);
    // The granting answer names the token in its body, and a server may repeat it in a header.
    http::wipe_response(*response);
    if (answer.kind == TokenAnswer::Kind::kGranted) {
      access_token = std::move(answer.access_token);
      wipe(answer.access_token);
      break;
    }
    if (answer.kind == TokenAnswer::Kind::kPending) continue;
    if (answer.kind == TokenAnswer::Kind::kSlowDown) {
      interval = saturating_add(interval, kSlowDownStep);
      continue;
    }
    co_return unexpected(fail(kDenied));
  }

  auto saved = co_await save_token(std::move(access_token));
  wipe(access_token);
  if (!saved.has_value()) co_return unexpected(fail(saved.error()));
  // The sending end there now belongs to the latest wait, this one or a newer one; letting it go
  // ends a newer wait at its next look at the channel.
  static_cast<void>(cancel_signal.take());
  auto outcome = co_await status();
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
