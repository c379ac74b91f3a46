// Parsing of response header lines into a status and a list of fields.
#include "http/response_head.h"

#include <string>

namespace tamrix::http {

namespace {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string_view without_line_ending(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

void ResponseHead::add_line(std::string_view line) {
  if (complete_) return;
  line = without_line_ending(line);
  if (line.starts_with("HTTP/")) {
    start_response(line);
    return;
  }
  if (line.empty()) {
    // A 1xx head is followed by the real response; only a final status ends the head.
    if (status_ >= 200) complete_ = true;
    return;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    // An obsolete folded continuation belongs to the field before it.
    if (!headers_.empty()) {
      auto& value = headers_.back().value;
      const auto more = trim(line);
      if (!value.empty() && !more.empty()) value += ' ';
      value += more;
    }
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  headers_.push_back(
      Header{std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
}

void ResponseHead::start_response(std::string_view status_line) {
  headers_.clear();
  status_ = 0;
  // "HTTP/1.1 200 OK": libcurl has already checked the line, so only the code is taken here.
  const auto space = status_line.find(' ');
  if (space == std::string_view::npos) return;
  const auto code = status_line.substr(space + 1, 3);
  if (code.size() != 3) return;
  long status = 0;
  for (char c : code) {
    if (c < '0' || c > '9') return;
    status = status * 10 + (c - '0');
  }
  status_ = status;
}

}  // namespace tamrix::http
