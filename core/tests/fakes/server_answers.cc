/*
 * Builds JSON bodies by joining fixed text with the caller's strings, neither escaped nor checked,
 * so a quote inside an argument ends its JSON string early.
 */
#include "fakes/server_answers.h"

namespace tamrix::fakes {

std::string device_code_answer(const DeviceCodeAnswer& answer) {
  return R"({"device_code":")" + answer.device_code +
         R"(","user_code":"ABCD-EFGH","verification_uri":")" + answer.origin +
         R"(/device","verification_uri_complete":")" + answer.origin +
         R"(/device?user_code=ABCD-EFGH","expires_in":)" + answer.expires_in + R"(,"interval":)" +
         answer.interval + "}";
}

std::string token_granted(std::string_view access_token) {
  return R"({"access_token":")" + std::string(access_token) + "\"}";
}

std::string token_error(std::string_view error) {
  return R"({"error":")" + std::string(error) + "\"}";
}

std::string token_pending() { return token_error("authorization_pending"); }
std::string token_slow_down() { return token_error("slow_down"); }
std::string token_denied() { return token_error("access_denied"); }

std::string session_answer(std::string_view more_user_members) {
  std::string body =
      R"({"session":{"id":"s1"},"user":{"id":"u1","email":"ada@example.com","name":"Ada",)"
      R"("emailVerified":true)";
  // The user object is still open here, so a comma is needed only when members follow: "a":1 ends
  // the body as true,"a":1}}, closing user and answer.
  if (!more_user_members.empty()) {
    body += ',';
    body += more_user_members;
  }
  return body + "}}";
}

// The image that session_answer() leaves out appears here as null.
std::string signed_in_result() {
  return R"({"signedIn":true,"user":{"email":"ada@example.com","id":"u1","image":null,)"
         R"("name":"Ada"}})";
}

}  // namespace tamrix::fakes
