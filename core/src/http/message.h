// The values a Client exchanges: a request, the response to it, and a failure to get one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/wipe.h"

namespace tamrix::http {

struct Header {
  std::string name;
  std::string value;
};

// One request. `method` is sent as given ("GET", "POST"). `headers` are sent exactly as given,
// besides the client's own user-agent, accept, host and content-length; a name that is not an
// HTTP token, or a value with a control character other than tab, fails the request before
// anything is sent. A `body`, when present, is sent byte for byte with its content-length.
//
// `needs_body` says for which final statuses the caller reads the response body; null means for
// every status. When it returns false, the exchange ends as soon as the head has arrived: the
// Response carries the status and headers, its body is an error saying it was not read, and the
// connection is closed rather than kept (whatever the server still sends of the body is never
// read, so the connection cannot carry another request).
struct Request {
  std::string method;
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;
  bool (*needs_body)(long status) = nullptr;
};

// Zeroes the request's header values and body, which may carry credentials, and empties them.
inline void wipe_request(Request& request) noexcept {
  for (Header& header : request.headers) wipe(header.value);
  if (request.body) wipe(*request.body);
}

// No HTTP response at all: the request was refused before sending, or name resolution, the
// connection, TLS or the proxy failed, the connection broke, or the time limit ran out before a
// complete status line and headers arrived. `message` describes the cause for a diagnostic; it
// never contains header values.
struct TransportError {
  std::string message;
};

// A response whose status line and headers arrived in full. `body` holds the whole body, or, when
// it could not be read in full (the connection broke, the body was cut short, the time limit ran
// out while reading it, it grew past the client's body limit, or the request's `needs_body` said
// it was not wanted), why not. A body may carry a credential: its holder wipes it when done.
// `headers` keep the order and spelling the server used; an interim 1xx response is never reported,
// only the final one.
struct Response {
  long status = 0;
  std::vector<Header> headers;
  Result<std::string, std::string> body{std::string()};
};

// Zeroes the response's header values and body, which may carry credentials (a server may name
// the access token in either), and empties them.
inline void wipe_response(Response& response) noexcept {
  for (Header& header : response.headers) wipe(header.value);
  if (response.body) wipe(*response.body);
}

}  // namespace tamrix::http
