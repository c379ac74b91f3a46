// Server answers: the bodies with which a fake account server answers tamrix-core, written out
// as the account server writes them, and the account.status result a signed-in answer gives.
#pragma once

#include <string>
#include <string_view>

namespace tamrix::fakes {

// The members of a device code answer that tests vary. Numbers are the JSON text to write.
struct DeviceCodeAnswer {
  // The server's origin: the verification URIs are its "/device" page, with and without the
  // user code.
  std::string origin;
  std::string device_code = "dev-1";
  std::string expires_in = "900";
  std::string interval = "0";
};

// The answer to POST /api/auth/device/code, with user code "ABCD-EFGH":
// {"device_code":..,"user_code":"ABCD-EFGH","verification_uri":"ORIGIN/device",
//  "verification_uri_complete":"ORIGIN/device?user_code=ABCD-EFGH","expires_in":..,"interval":..}
std::string device_code_answer(const DeviceCodeAnswer& answer);

// Answers to POST /api/auth/device/token: the token granted ({"access_token":"TOKEN"}, the
// token written as given between the quotes), or {"error":"ERROR"}.
std::string token_granted(std::string_view access_token);
std::string token_error(std::string_view error);
// The errors of a code not approved yet, of polling too often, and of a denied code.
std::string token_pending();
std::string token_slow_down();
std::string token_denied();

// The answer to GET /api/auth/get-session for a signed-in user Ada (id "u1", email
// "ada@example.com", verified, no image) in session "s1"; `more_user_members` (such as
// R"("createdAt":"2026-01-01")") are written after the user's other members.
std::string session_answer(std::string_view more_user_members = {});
// The account.status result that tamrix-core gives for session_answer().
std::string signed_in_result();

}  // namespace tamrix::fakes
