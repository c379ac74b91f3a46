// ResponseHead: the status and header fields of a response, assembled from its header lines.
#pragma once

#include <string_view>
#include <vector>

#include "http/message.h"

namespace tamrix::http {

// Collects the header lines of one exchange as libcurl hands them over, one call per line with
// its line ending. Interim 1xx responses are dropped; once the head of the final response has
// ended, later lines (trailers after a chunked body) are ignored.
class ResponseHead {
 public:
  void add_line(std::string_view line);

  // True once the blank line that ends a final (non-1xx) response head has arrived.
  bool complete() const { return complete_; }
  long status() const { return status_; }
  const std::vector<Header>& headers() const { return headers_; }
  std::vector<Header> take_headers() { return std::move(headers_); }

 private:
  void start_response(std::string_view status_line);

  long status_ = 0;
  std::vector<Header> headers_;
  bool complete_ = false;
};

}  // namespace tamrix::http
