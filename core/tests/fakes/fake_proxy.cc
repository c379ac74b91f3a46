// The fake proxy: a RawServer script that answers requests and refuses tunnels.
#include "fakes/fake_proxy.h"

#include <utility>

namespace tamrix::fakes {

FakeProxy::FakeProxy(std::string body)
    : server_([body = std::move(body)](const RawRequest& request) {
        if (request.request_line.starts_with("CONNECT ")) {
          return RawReply::send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n",
                                RawReply::Then::kClose);
        }
        return RawReply::respond(200, body);
      }) {}

std::vector<std::string> FakeProxy::request_lines() const {
  std::vector<std::string> lines;
  for (const auto& request : server_.requests()) lines.push_back(request.request_line);
  return lines;
}

}  // namespace tamrix::fakes
