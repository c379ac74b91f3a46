// Decoding of the device code answer: member types, missing and repeated members, JSON faults.
#include "account_rules/device.h"

#include <gtest/gtest.h>

#include <string>

namespace tamrix::account {
namespace {

// A complete answer with `extra` inserted before the closing brace.
std::string answer_with(const std::string& extra) {
  // The parts join into one object whose last value is `interval`, so a non-empty `extra` has to
  // bring its own leading comma. With an empty `extra` the result is a plain valid answer.
  return R"({"user_code":"ABCD-EFGH","device_code":"dev-1",)"
         R"("verification_uri_complete":"https://a.example/device?user_code=ABCD-EFGH",)"
         R"("expires_in":900,"interval":5)" +
         extra + "}";
}

TEST(DecodeDevice, ReadsTheFiveMembersAndIgnoresOthers) {
  // The members come in another order than the fields of Device, and whitespace surrounds the
  // object. "extra" appears twice and is still accepted, because names that map to kOther skip the
  // check for repeats; "verification_uri" without "_complete" is such a name too.
  const std::optional<Device> device = decode_device(
      R"(  {"verification_uri":"https://a.example/device","interval":2.5,"expires_in":9e2,)"
      R"("device_code":"d\u00e9v","user_code":"U","verification_uri_complete":"https://x/",)"
      R"("extra":{"nested":[1,2,{"k":null}]},"extra":true}  )");
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(device->user_code, "U");
  EXPECT_EQ(device->device_code, "d\xC3\xA9v");
  EXPECT_EQ(device->verification_uri_complete, "https://x/");
  EXPECT_EQ(device->expires_in, 900.0);
  EXPECT_EQ(device->interval, 2.5);
}

TEST(DecodeDevice, ReadsEveryNumberFormAsADouble) {
  struct Case {
    const char* written;
    double expected;
  };
  // The forms cover each kind that number_of() converts. 18446744073709551615 is 2^64 - 1, which a
  // double can only hold rounded to 2^64, and the expected literal rounds the same way. 1e23
  // written out in digits is beyond any 64-bit integer. -3 and 0 decode as well, since the range
  // is checked later, in read_login_start_answer().
  const Case cases[] = {
      {"900", 900.0},
      {"900.0", 900.0},
      {"0.4", 0.4},
      {"1e300", 1e300},
      {"-3", -3.0},
      {"0", 0.0},
      {"18446744073709551615", 18446744073709551615.0},
      {"100000000000000000000000", 1e23},
  };
  for (const Case& c : cases) {
    // One spelling goes into both number members, so both targets of the shared branch in
    // read_device() are checked.
    const std::string body =
        std::string(R"({"user_code":"U","device_code":"D","verification_uri_complete":"u",)") +
        R"("expires_in":)" + c.written + R"(,"interval":)" + c.written + "}";
    const std::optional<Device> decoded = decode_device(body);
    // A fatal check, because the lines below read through the optional.
    ASSERT_TRUE(decoded.has_value()) << c.written;
    EXPECT_EQ(decoded->expires_in, c.expected) << c.written;
    EXPECT_EQ(decoded->interval, c.expected) << c.written;
  }
}

TEST(DecodeDevice, RefusesAnswersThatAreNotADevice) {
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"empty body", ""},
      {"not JSON", "<html>busy</html>"},
      {"an array", "[]"},
      {"null", "null"},
      {"trailing text", answer_with("") + " x"},
      {"two values", answer_with("") + answer_with("")},
      {"cut short", answer_with("").substr(0, 40)},
      {"malformed ignored member", answer_with(R"(,"extra":[1,])")},
      {"user_code repeated", answer_with(R"(,"user_code":"ABCD-EFGH")")},
      {"device_code repeated", answer_with(R"(,"device_code":"dev-2")")},
      {"verification_uri_complete repeated",
       answer_with(R"(,"verification_uri_complete":"https://a.example/device")")},
      {"expires_in repeated", answer_with(R"(,"expires_in":900)")},
      {"interval repeated", answer_with(R"(,"interval":5)")},
      {"repeat spelled with an escape", answer_with(R"(,"interv\u0061l":5)")},
      {"user_code missing",
       R"({"device_code":"d","verification_uri_complete":"u","expires_in":1,"interval":1})"},
      {"device_code missing",
       R"({"user_code":"c","verification_uri_complete":"u","expires_in":1,"interval":1})"},
      {"verification_uri_complete missing",
       R"({"user_code":"c","device_code":"d","expires_in":1,"interval":1})"},
      {"expires_in missing",
       R"({"user_code":"c","device_code":"d","verification_uri_complete":"u","interval":1})"},
      {"interval missing",
       R"({"user_code":"c","device_code":"d","verification_uri_complete":"u","expires_in":1})"},
      {"user_code a number",
       R"({"user_code":1,"device_code":"d","verification_uri_complete":"u","expires_in":1,)"
       R"("interval":1})"},
      {"device_code null",
       R"({"user_code":"c","device_code":null,"verification_uri_complete":"u","expires_in":1,)"
       R"("interval":1})"},
      {"verification_uri_complete an object",
       R"({"user_code":"c","device_code":"d","verification_uri_complete":{},"expires_in":1,)"
       R"("interval":1})"},
      {"expires_in a string",
       R"({"user_code":"c","device_code":"d","verification_uri_complete":"u","expires_in":"900",)"
       R"("interval":1})"},
      {"interval a boolean",
       R"({"user_code":"c","device_code":"d","verification_uri_complete":"u","expires_in":1,)"
       R"("interval":true})"},
      {"number out of range",
       R"({"user_code":"c","device_code":"d","verification_uri_complete":"u","expires_in":1e400,)"
       R"("interval":1})"},
  };
  // The answer the cases change is itself valid.
  ASSERT_TRUE(decode_device(answer_with("")).has_value());
  // The check in the loop is not fatal, so one wrongly accepted body does not hide the cases after
  // it.
  for (const Case& c : cases) {
    EXPECT_FALSE(decode_device(c.body).has_value()) << c.name;
  }
}

}  // namespace
}  // namespace tamrix::account
