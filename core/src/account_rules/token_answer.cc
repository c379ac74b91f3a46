// Reading the answers to token requests.
#include "account_rules/token_answer.h"

#include <utility>

#include "json/parser.h"
#include "json/value.h"
#include "json/wipe.h"

namespace tamrix::account {
namespace {

constexpr std::string_view kAccessToken = "access_token";

TokenAnswer by_error_code(const json::Value& answer) {
  const json::Value* error = answer.is_object() ? answer.as_object().find("error") : nullptr;
  if (error != nullptr && error->is_string()) {
    if (error->as_string() == "authorization_pending") return {TokenAnswer::Kind::kPending, {}};
    if (error->as_string() == "slow_down") return {TokenAnswer::Kind::kSlowDown, {}};
  }
  return {TokenAnswer::Kind::kDenied, {}};
}

}  // namespace

TokenAnswer read_token_answer(bool success, const std::string* body) {
  json::Value answer;
  if (body != nullptr) {
    auto parsed = json::parse(*body);
    if (parsed.has_value()) answer = std::move(parsed).value();
  }
  json::Value* token = answer.is_object() ? answer.as_object().find(kAccessToken) : nullptr;
  if (token == nullptr || !token->is_string()) return by_error_code(answer);

  TokenAnswer result{TokenAnswer::Kind::kGranted, {}};
  if (success) {
    result.access_token = std::move(token->as_string());
  } else {
    result = by_error_code(answer);
  }
  // A moved-from short string keeps its bytes in its own buffer, and the answer may carry
  // further credentials besides.
  json::wipe(answer);
  return result;
}

}  // namespace tamrix::account
