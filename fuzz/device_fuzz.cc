// Device decoding: any body decodes or is refused without a crash; what decodes is one JSON
// object holding the five members with the right types and exactly the values decoded; and an
// object whose five members are there with the right types decodes unless one is repeated.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account_rules/device.h"
#include "check.h"
#include "json/parser.h"
#include "json/value.h"

using namespace tamrix;

namespace {

std::optional<double> number(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_unsigned()) return static_cast<double>(value->as_unsigned());
  if (value->is_signed()) return static_cast<double>(value->as_signed());
  if (value->is_double()) return value->as_double();
  return std::nullopt;
}

const std::string* text(const json::Value* value) {
  return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

// How often the raw body names `member` as a member name; a rough count that may also find the
// name inside a string value, enough to tell "maybe repeated" from "surely once".
std::size_t mentions(std::string_view body, std::string_view member) {
  const std::string quoted = "\"" + std::string(member) + "\"";
  std::size_t count = 0;
  for (std::size_t at = body.find(quoted); at != std::string_view::npos;
       at = body.find(quoted, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::optional<account::Device> device = account::decode_device(body);
  auto plain = json::parse(body);
  const json::Object* object =
      plain.has_value() && plain->is_object() ? &plain->as_object() : nullptr;

  const std::string* user_code = object ? text(object->find("user_code")) : nullptr;
  const std::string* device_code = object ? text(object->find("device_code")) : nullptr;
  const std::string* uri = object ? text(object->find("verification_uri_complete")) : nullptr;
  const std::optional<double> expires_in =
      object ? number(object->find("expires_in")) : std::nullopt;
  const std::optional<double> interval = object ? number(object->find("interval")) : std::nullopt;
  const bool complete = user_code && device_code && uri && expires_in && interval;

  if (device.has_value()) {
    fuzz::check(complete, "decoded a body without the five members", body);
    fuzz::check(device->user_code == *user_code && device->device_code == *device_code &&
                    device->verification_uri_complete == *uri,
                "decoded texts differ", body);
    // Equal as doubles, NaN aside (JSON has none).
    fuzz::check(device->expires_in == *expires_in && device->interval == *interval,
                "decoded numbers differ", body);
    return 0;
  }
  if (complete) {
    bool once = true;
    for (std::string_view name :
         {"user_code", "device_code", "verification_uri_complete", "expires_in", "interval"}) {
      once = once && mentions(body, name) == 1;
    }
    // Escaped names ("user\u005fcode") are not counted; those bodies are skipped too.
    const bool escaped_names = body.find('\\') != std::string_view::npos;
    fuzz::check(!once || escaped_names, "refused a complete device answer", body);
  }
  return 0;
}
