// Token and field-value checks for outgoing requests.
#include "http/header_rules.h"

#include <string_view>

namespace tamrix::http {

namespace {

// Checks text byte by byte against fixed ASCII sets, stopping at the first byte refused; the
// ranges are spelled out so the locale has no effect.
bool is_token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_token_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool is_sendable_header_value(std::string_view value) {
  for (char c : value) {
    // Where char is signed, 0xC3 would be negative and count as below 0x20; as unsigned it is 195
    // and passes.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace tamrix::http
