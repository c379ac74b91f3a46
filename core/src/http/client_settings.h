// ClientSettings: what every request of a Client shares.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "http/proxy_settings.h"

namespace tamrix::http {

struct ClientSettings {
  // Sent as the user-agent header of every request.
  std::string user_agent = "Tamrix Desktop";
  // The limit on a whole request, from its start until its body has been read in full.
  std::chrono::milliseconds time_limit{15000};
  ProxySettings proxies;
  // The most bytes a response body may hold; a body that grows past it counts as unreadable and
  // ends its exchange at once. Every answer of the account server is far smaller.
  std::size_t body_limit = 256 * 1024;
};

}  // namespace tamrix::http
