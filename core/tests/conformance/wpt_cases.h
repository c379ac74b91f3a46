// The cases of the web-platform-tests URL data files (urltestdata.json, toascii.json).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tamrix::url::wpt {

// One entry of urltestdata.json: parse `input` against `base` (when given) and expect either
// failure or the listed attribute values, in the form a browser's URL object gives them.
struct UrlCase {
  std::string input;
  std::optional<std::string> base;
  bool failure = false;
  std::string href;
  std::string protocol;
  std::string username;
  std::string password;
  std::string host;
  std::string hostname;
  std::string port;
  std::string pathname;
  std::string search;
  std::string hash;
  // Only checked when the file gives them.
  std::optional<std::string> origin;
  std::optional<std::string> search_params;
};

// One entry of toascii.json: the host `input` in "https://<input>/x" must come out as `output`,
// or the URL must fail when `output` is nothing.
struct ToAsciiCase {
  std::string input;
  std::optional<std::string> output;
};

// The whole file as bytes; the error names the file.
Result<std::string, std::string> read_file(const std::filesystem::path& file);

// Reads the cases of a file, skipping its comment strings. The error says what is malformed.
Result<std::vector<UrlCase>, std::string> load_url_cases(const std::filesystem::path& file);
Result<std::vector<ToAsciiCase>, std::string> load_toascii_cases(const std::filesystem::path& file);

}  // namespace tamrix::url::wpt
