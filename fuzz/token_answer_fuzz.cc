// The token answer: any body, with a 2xx status or another, or no body at all, is read without a
// crash into the one kind its members call for; a token is handed out only for a 2xx answer
// whose "access_token" is a string, and it is that string.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "account_rules/token_answer.h"
#include "check.h"
#include "json/parser.h"
#include "json/value.h"

using namespace tamrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte: bit 0 says 2xx, bit 1 says the body could not be read.
  const bool success = (data[0] & 1) != 0;
  const bool unreadable = (data[0] & 2) != 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);

  const account::TokenAnswer answer =
      account::read_token_answer(success, unreadable ? nullptr : &body);

  json::Value plain;
  if (!unreadable) {
    auto parsed = json::parse(body);
    if (parsed.has_value()) plain = std::move(parsed).value();
  }
  const json::Object* object = plain.is_object() ? &plain.as_object() : nullptr;
  const json::Value* token = object ? object->find("access_token") : nullptr;
  const json::Value* error = object ? object->find("error") : nullptr;
  const std::string* code = error != nullptr && error->is_string() ? &error->as_string() : nullptr;

  using Kind = account::TokenAnswer::Kind;
  Kind expected = Kind::kDenied;
  if (success && token != nullptr && token->is_string()) {
    expected = Kind::kGranted;
  } else if (code != nullptr && *code == "authorization_pending") {
    expected = Kind::kPending;
  } else if (code != nullptr && *code == "slow_down") {
    expected = Kind::kSlowDown;
  }
  fuzz::check(answer.kind == expected, "token answer of the wrong kind", body);
  if (answer.kind == Kind::kGranted) {
    fuzz::check(answer.access_token == token->as_string(), "granted token differs", body);
  } else {
    fuzz::check(answer.access_token.empty(), "token handed out without a grant", body);
  }
  return 0;
}
