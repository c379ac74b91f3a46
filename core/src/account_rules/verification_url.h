// The verification page address that a sign-in start hands to the application.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamrix::account {

// Parses `uri` as an absolute URL and checks that its origin, serialised, is byte for byte
// `origin` (so "https://host:443" matches "https://host"). Returns the URL with the query pair
// "client=desktop" appended after any pairs already there, in its normalised form; nothing when
// the URL does not parse or belongs to another origin.
std::optional<std::string> verification_url(std::string_view uri, std::string_view origin);

}  // namespace tamrix::account
