// The sign-in start's decision on the device code answer.
#include "account_rules/login_start_answer.h"

#include <optional>
#include <utility>

#include "account_rules/device.h"
#include "account_rules/verification_url.h"

namespace tamrix::account {
namespace {

// The failures are returned as string views, so these sentences need static storage to outlive the
// call.
constexpr std::string_view kUnreachable =
    "Could not reach Tamrix. Check your connection and try again.";
constexpr std::string_view kCouldNotStart = "Could not start sign in";
constexpr std::string_view kInvalidResponse = "Invalid sign-in response";

}  // namespace

Result<StartedLogin, std::string_view> read_login_start_answer(const ServerAnswer& answer,
                                                               std::string_view origin) {
  if (!answer.has_value()) return unexpected(kUnreachable);
  if (answer->status < 200 || answer->status > 299) return unexpected(kCouldNotStart);
  // Has to come before the body is dereferenced below; a good status alone does not mean that a
  // body was read.
  if (answer->body == nullptr) return unexpected(kInvalidResponse);

  // The decoded strings belong to `device`, so they can be moved out below although `answer` is
  // const.
  std::optional<Device> device = decode_device(*answer->body);
  if (!device.has_value()) return unexpected(kInvalidResponse);
  std::optional<std::string> url = verification_url(device->verification_uri_complete, origin);
  if (!url.has_value()) return unexpected(kInvalidResponse);
  // Written so that NaN fails too, although JSON cannot spell it.
  if (!(device->expires_in > 0 && device->interval >= 0)) return unexpected(kInvalidResponse);

  json::Object reply;
  // The reply keeps the number as the server gave it, while the lifetime below is rounded and held
  // at the clock's limit.
  reply.insert_or_assign("expiresIn", device->expires_in);
  reply.insert_or_assign("url", std::move(*url));
  reply.insert_or_assign("userCode", std::move(device->user_code));
  // The device code is handed on beside the reply, not in it. A lifetime may still round to zero:
  // 1e-10 seconds pass the check above but are only 0.1 ns.
  return StartedLogin{json::Value(std::move(reply)), std::move(device->device_code),
                      seconds_to_duration(device->expires_in), poll_interval(device->interval)};
}

}  // namespace tamrix::account
