/*
 * Spells out expected reply lines by plain concatenation and finds the id in a received line by
 * looking for fixed text, with no JSON parser on either side. The builders that take an int turn
 * it into text and pass it to those that take JSON text, so each member order is written in one
 * place.
 */
#include "reply_lines.h"

#include <charconv>
#include <system_error>

namespace tamrix::testing {

std::string result_line(std::string_view id_json, std::string_view result_json) {
  std::string line = R"({"id":)";
  line += id_json;
  line += R"(,"jsonrpc":"2.0","result":)";
  line += result_json;
  line += '}';
  return line;
}

std::string result_line(int id, std::string_view result_json) {
  return result_line(std::to_string(id), result_json);
}

std::string error_line(std::string_view id_json, std::string_view error_json) {
  std::string line = R"({"error":)";
  line += error_json;
  line += R"(,"id":)";
  line += id_json;
  line += R"(,"jsonrpc":"2.0"})";
  return line;
}

std::string error_line(int id, int code, std::string_view message) {
  std::string error = R"({"code":)" + std::to_string(code) + R"(,"message":")";
  error += message;
  error += "\"}";
  return error_line(std::to_string(id), error);
}

std::string account_error_line(int id, std::string_view message) {
  return error_line(id, -32000, message);
}

std::optional<int> id_of(std::string_view line) {
  std::size_t at = std::string_view::npos;
  if (line.starts_with(R"({"id":)")) {
    // The length of {"id": is 6, so this is the first character of the id.
    at = 6;
  } else if (const std::size_t found = line.rfind(R"(},"id":)"); found != std::string_view::npos) {
    at = found + 7;
  }
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t end = at;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  // No digit at the start, as in null or "a", means no numeric id.
  if (end == at) return std::nullopt;
  int id = 0;
  const auto [rest, error] = std::from_chars(line.data() + at, line.data() + end, id);
  // Digits that do not fit an int, such as 99999999999, end here.
  if (error != std::errc()) return std::nullopt;
  return id;
}

}  // namespace tamrix::testing
