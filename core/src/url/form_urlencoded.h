// The application/x-www-form-urlencoded format: lists of name/value pairs as query text.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamrix::url {

struct NameValue {
  std::string name;
  std::string value;

  friend bool operator==(const NameValue&, const NameValue&) = default;
};

// One name or value in form-urlencoded form: ASCII alphanumerics and "*-._" stay, a space becomes
// "+", every other byte becomes "%XX". Ill-formed UTF-8 is first replaced by U+FFFD, so the
// output always decodes to valid text.
std::string form_urlencode(std::string_view text);

// "name=value" for each pair, joined by "&"; the empty string for no pairs.
std::string serialize_form_urlencoded(std::span<const NameValue> pairs);

// Splits `input` on "&", skips empty pieces, splits each at its first "=" (a piece without one is a
// name with an empty value), turns "+" into space and percent-decodes. Decoded bytes that are not
// valid UTF-8 are replaced by U+FFFD.
std::vector<NameValue> parse_form_urlencoded(std::string_view input);

}  // namespace tamrix::url
