// PendingLogin: a device sign-in that has been started but not yet waited for.
#pragma once

#include <chrono>
#include <string>

#include "json/value.h"

namespace tamrix::account {

// What a successful sign-in start leaves for the wait. Both durations are at least zero; the
// interval is at least one second.
struct PendingLogin {
  std::string device_code;
  std::chrono::steady_clock::duration lifetime{};
  std::chrono::steady_clock::duration interval{};
};

// A successful sign-in start: the reply for the application and the sign-in to keep pending.
struct LoginStarted {
  json::Value reply;
  PendingLogin pending;
};

}  // namespace tamrix::account
