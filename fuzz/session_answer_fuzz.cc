// The session answer: whatever the account server sends back, status_result gives one of the
// three shapes without a crash; signed in only when the body's user.emailVerified is true, with
// exactly the four user members copied as they came.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "account_rules/session_answer.h"
#include "check.h"
#include "json/parser.h"
#include "json/value.h"
#include "json/writer.h"

using namespace tamrix;

namespace {

const json::Value* member(const json::Value* value, std::string_view name) {
  if (value == nullptr || !value->is_object()) return nullptr;
  return value->as_object().find(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses what came back: no response, 401, 200, 500 or 302, and whether the
  // body was read in full.
  const unsigned choice = data[0] % 5;
  const bool body_lost = (data[0] & 0x80) != 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);

  account::ServerAnswer answer;
  long status = 0;
  if (choice != 0) {
    constexpr long kStatuses[] = {401, 200, 500, 302};
    status = kStatuses[choice - 1];
    answer = account::ServerReply{status, body_lost ? nullptr : &body};
  }
  const json::Value result = account::status_result(answer);
  const std::string shown = json::to_string(result);

  std::string expected;
  if (choice == 0) {
    expected = R"({"offline":true,"signedIn":true})";
  } else if (status == 401) {
    expected = R"({"expired":true,"signedIn":false})";
  } else {
    json::Value session;
    if (!body_lost) {
      auto parsed = json::parse(body);
      if (parsed.has_value()) session = std::move(parsed).value();
    }
    const json::Value* user = member(&session, "user");
    const json::Value* verified = member(user, "emailVerified");
    if (verified == nullptr || *verified != json::Value(true)) {
      expected = R"({"expired":true,"signedIn":false})";
    } else {
      expected = R"({"signedIn":true,"user":{)";
      const char* separator = "";
      for (const char* name : {"email", "id", "image", "name"}) {
        const json::Value* value = member(user, name);
        expected += separator;
        expected += '"';
        expected += name;
        expected += "\":";
        expected += value != nullptr ? json::to_string(*value) : "null";
        separator = ",";
      }
      expected += "}}";
    }
  }
  fuzz::check(shown == expected, "status result differs", shown + " for " + body);
  return 0;
}
