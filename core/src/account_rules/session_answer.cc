// The session decisions on the account server's answers.
#include "account_rules/session_answer.h"

#include <string_view>
#include <utility>

#include "json/parser.h"
#include "json/wipe.h"

namespace tamrix::account {
namespace {

// The user members passed on to the application; every other member stays behind.
constexpr const char* kUserMembers[] = {"email", "id", "image", "name"};

json::Value expired_result() {
  return json::Object::from_members({{"expired", true}, {"signedIn", false}});
}

json::Value offline_result() {
  return json::Object::from_members({{"offline", true}, {"signedIn", true}});
}

// `value`'s member `name`, when `value` is an object that has one.
const json::Value* member(const json::Value* value, std::string_view name) {
  if (value == nullptr || !value->is_object()) return nullptr;
  return value->as_object().find(name);
}

// The result for a session answer read as JSON.
json::Value user_result(const json::Value& session) {
  const json::Value* user = member(&session, "user");
  const json::Value* verified = member(user, "emailVerified");
  if (verified == nullptr || !verified->is_bool() || !verified->as_bool()) return expired_result();

  json::Object shown;
  for (const char* name : kUserMembers) {
    const json::Value* value = member(user, name);
    shown.insert_or_assign(name, value != nullptr ? *value : json::Value());
  }
  return json::Object::from_members({{"signedIn", true}, {"user", std::move(shown)}});
}

}  // namespace

json::Value signed_out_result() { return json::Object::from_members({{"signedIn", false}}); }

json::Value status_result(const ServerAnswer& answer) {
  if (!answer.has_value()) return offline_result();
  if (answer->status == 401) return expired_result();

  // An unreadable body counts as one that is not JSON: neither names a signed-in user.
  json::Value session;
  if (answer->body != nullptr) {
    auto parsed = json::parse(*answer->body);
    if (parsed.has_value()) session = std::move(parsed).value();
  }
  json::Value result = user_result(session);
  // The session names its token.
  json::wipe(session);
  return result;
}

bool sign_out_confirmed(const ServerAnswer& answer) {
  if (!answer.has_value()) return false;
  const long status = answer->status;
  return (status >= 200 && status <= 299) || status == 401;
}

}  // namespace tamrix::account
