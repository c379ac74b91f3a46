// ClientSettings: what every request of a Client shares.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "http/proxy_settings.h"
#include "sys_async/descriptor_holders.h"

namespace tamrix::http {

struct ClientSettings {
  // Sent as the user-agent header of every request.
  std::string user_agent = "Tamrix Desktop";
  // The limit on a whole request, from its start until its body has been read in full.
  std::chrono::milliseconds time_limit{15000};
  ProxySettings proxies;
  // The most bytes a response body may hold; a body that grows past it counts as unreadable and
  // ends its exchange at once. Every answer of the account server is far smaller.
  std::size_t body_limit = std::size_t{256} * 1024;
  // The operations of the process that hold descriptors, the client's transfers among them: a
  // transfer that finds the descriptor table full waits here for one of them to end. Never null.
  std::shared_ptr<sys::DescriptorHolders> descriptors = std::make_shared<sys::DescriptorHolders>();
};

}  // namespace tamrix::http
