// ServerAnswer: what a request to the account server came back with, as the account rules read
// it, apart from the HTTP client's own types.
#pragma once

#include <optional>
#include <string>

namespace tamrix::account {

// A response: its status, and its whole body, or null when the body could not be read (or was not
// asked for). The body belongs to the caller and must outlive the reading.
struct ServerReply {
  long status = 0;
  const std::string* body = nullptr;
};

// A response, or nothing at all (no connection, TLS or the transfer failed, or the request was
// never sent).
using ServerAnswer = std::optional<ServerReply>;

}  // namespace tamrix::account
