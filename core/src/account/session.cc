// Session status and sign-out against the account server.
#include "account/session.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "account/server_answer_of.h"
#include "base/wipe.h"
#include "http/header_rules.h"

namespace tamrix::account {
namespace {

constexpr std::string_view kSessionPath = "/api/auth/get-session";
constexpr std::string_view kSignOutPath = "/api/auth/sign-out";
constexpr std::string_view kBearer = "Bearer ";

constexpr const char* kCouldNotRevoke = "Could not revoke access. Try again.";
// Why a token with a control character got no response; never shown to the user.
constexpr const char* kTokenNotSendable = "The token cannot be carried in a header";

// Appends the authorization header. The value is written once into a buffer of its final size,
// so that no reallocation leaves a stray copy of the token behind.
void add_bearer(http::Request& request, std::string_view token) {
  http::Header& header = request.headers.emplace_back();
  header.name = "authorization";
  header.value.reserve(kBearer.size() + token.size());
  header.value.append(kBearer).append(token);
}

// Sends `request`, which carries a token; a token that cannot be sent never leaves. The client
// takes the request over and wipes its header values once the exchange is done.
using Exchanged = Result<http::Response, http::TransportError>;

asio::awaitable<Exchanged> exchange(http::Client& client, http::Request request, bool sendable) {
  if (!sendable) {
    http::wipe_request(request);
    co_return unexpected(http::TransportError{kTokenNotSendable});
  }
  Exchanged answer = co_await client.send(std::move(request));
  co_return answer;
}

// A 401 means the session has expired whatever the body says; only another status is decided
// by reading the session from the body.
bool session_needs_body(long status) { return status != 401; }

// Whether the server let the token go is decided by the status alone.
bool sign_out_needs_body(long) { return false; }

// The session answer names the token, in its body and perhaps a header; the sign-out answer may.
void wipe_answer(Exchanged& answer) {
  if (answer.has_value()) http::wipe_response(*answer);
}

}  // namespace

http::Request session_request(std::string_view origin, std::string_view token) {
  http::Request request;
  request.method = "GET";
  request.url.append(origin).append(kSessionPath);
  add_bearer(request, token);
  request.needs_body = &session_needs_body;
  return request;
}

http::Request sign_out_request(std::string_view origin, std::string_view token) {
  http::Request request;
  request.method = "POST";
  request.url.append(origin).append(kSignOutPath);
  // Room for all three up front: growing the list would move the authorization value.
  request.headers.reserve(3);
  request.headers.push_back(http::Header{"content-type", "application/json"});
  request.headers.push_back(http::Header{"origin", std::string(origin)});
  add_bearer(request, token);
  request.body = "{}";
  request.needs_body = &sign_out_needs_body;
  return request;
}

bool token_can_be_sent(std::string_view token) {
  // Tab is legal inside a header field, but a server trims it at the value's end as whitespace,
  // so the token would arrive altered; the client's own rule refuses every other control byte.
  return token.find('\t') == std::string_view::npos && http::is_sendable_header_value(token);
}

asio::awaitable<MethodOutcome> Account::status() const {
  std::string verb = "get";
  std::optional<std::string> no_secret;
  VaultOutcome stored = co_await vault(std::move(verb), std::move(no_secret));
  if (const auto* failure = std::get_if<VaultFailure>(&stored)) {
    co_return unexpected(fail(failure->message));
  }
  if (std::holds_alternative<VaultNothing>(stored)) co_return signed_out_result();

  std::string& token = std::get<VaultText>(stored).text;
  const bool sendable = token_can_be_sent(token);
  http::Request request = session_request(origin, token);
  wipe(token);
  Exchanged answer = co_await exchange(*client, std::move(request), sendable);
  json::Value result = status_result(server_answer_of(answer));
  wipe_answer(answer);
  co_return result;
}

asio::awaitable<MethodOutcome> Account::logout() const {
  std::string get_verb = "get";
  std::optional<std::string> no_secret;
  VaultOutcome stored = co_await vault(std::move(get_verb), std::move(no_secret));
  if (const auto* failure = std::get_if<VaultFailure>(&stored)) {
    co_return unexpected(fail(failure->message));
  }

  // The server is asked first: a token it may still honour is never dropped on our side alone.
  if (auto* text = std::get_if<VaultText>(&stored)) {
    const bool sendable = token_can_be_sent(text->text);
    http::Request request = sign_out_request(origin, text->text);
    wipe(text->text);
    Exchanged answer = co_await exchange(*client, std::move(request), sendable);
    const bool confirmed = sign_out_confirmed(server_answer_of(answer));
    wipe_answer(answer);
    if (!confirmed) co_return unexpected(fail(kCouldNotRevoke));
  }

  // Nothing stored under the key counts as removed.
  std::string delete_verb = "delete";
  std::optional<std::string> no_input;
  const VaultOutcome removed = co_await vault(std::move(delete_verb), std::move(no_input));
  if (const auto* failure = std::get_if<VaultFailure>(&removed)) {
    co_return unexpected(fail(failure->message));
  }
  co_return signed_out_result();
}

}  // namespace tamrix::account
