// ClientSettings: what every request of a Client shares.
#pragma once

#include <chrono>
#include <string>

#include "http/proxy_settings.h"

namespace tamrix::http {

struct ClientSettings {
  // Sent as the user-agent header of every request.
  std::string user_agent = "Tamrix Desktop";
  // The limit on a whole request, from its start until its body has been read in full.
  std::chrono::milliseconds time_limit{15000};
  ProxySettings proxies;
};

}  // namespace tamrix::http
