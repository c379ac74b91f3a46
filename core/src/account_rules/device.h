// Device: the account server's answer to a device code request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamrix::account {

// The five members a device code answer must hold. Numbers keep the value as written, whether as
// an integer or with a fraction or exponent; their range is not checked here.
struct Device {
  std::string user_code;
  std::string device_code;
  std::string verification_uri_complete;
  double expires_in = 0;
  double interval = 0;
};

// Decodes `body`: exactly one JSON object, with whitespace around it allowed, holding the five
// members with string, string, string, number and number values. Other members are read (they
// must be valid JSON) and ignored. Nothing when the body is not such an object, a member is
// missing or of another type, or one of the five is given twice.
std::optional<Device> decode_device(std::string_view body);

}  // namespace tamrix::account
