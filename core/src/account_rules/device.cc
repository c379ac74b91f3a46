// Decoding of the device code answer.
#include "account_rules/device.h"

#include "json/reader.h"
#include "json/value.h"

namespace tamrix::account {
namespace {

enum class Member { kUserCode, kDeviceCode, kVerificationUri, kExpiresIn, kInterval, kOther };

constexpr int kMemberCount = 5;

Member member_of(std::string_view name) {
  if (name == "user_code") return Member::kUserCode;
  if (name == "device_code") return Member::kDeviceCode;
  if (name == "verification_uri_complete") return Member::kVerificationUri;
  if (name == "expires_in") return Member::kExpiresIn;
  if (name == "interval") return Member::kInterval;
  return Member::kOther;
}

// Any JSON number as a double: the reader keeps integers exact in their own kinds.
std::optional<double> number_of(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::kUnsigned:
      return static_cast<double>(value.as_unsigned());
    case json::Kind::kSigned:
      return static_cast<double>(value.as_signed());
    case json::Kind::kDouble:
      return value.as_double();
    default:
      return std::nullopt;
  }
}

bool read_device(json::Reader& reader, Device& device) {
  if (reader.peek() != '{' || !reader.enter(1)) return false;
  // The object is read member by member rather than into a json::Object, which keeps only the
  // last of two members with the same name: a repeated member must be seen to be refused.
  bool seen[kMemberCount] = {};
  std::string name;
  json::Value value;
  for (bool first = true;; first = false) {
    const json::Reader::Next next = reader.next_member(first);
    if (next == json::Reader::Next::kClose) break;
    if (next == json::Reader::Next::kFault) return false;
    name.clear();
    if (!reader.read_string(name) || !reader.read_colon()) return false;
    // Members at level 2: the object itself is level 1.
    if (!reader.read_value(value, 2)) return false;
    const Member member = member_of(name);
    if (member == Member::kOther) continue;
    bool& was_seen = seen[static_cast<int>(member)];
    if (was_seen) return false;
    was_seen = true;
    switch (member) {
      case Member::kUserCode:
      case Member::kDeviceCode:
      case Member::kVerificationUri: {
        if (!value.is_string()) return false;
        std::string& text = member == Member::kUserCode     ? device.user_code
                            : member == Member::kDeviceCode ? device.device_code
                                                            : device.verification_uri_complete;
        text = std::move(value.as_string());
        break;
      }
      case Member::kExpiresIn:
      case Member::kInterval: {
        const std::optional<double> number = number_of(value);
        if (!number.has_value()) return false;
        (member == Member::kExpiresIn ? device.expires_in : device.interval) = *number;
        break;
      }
      case Member::kOther:
        break;
    }
  }
  for (const bool was_seen : seen) {
    if (!was_seen) return false;
  }
  return true;
}

}  // namespace

std::optional<Device> decode_device(std::string_view body) {
  json::Reader reader(body);
  Device device;
  if (!read_device(reader, device) || !reader.read_end()) return std::nullopt;
  return device;
}

}  // namespace tamrix::account
