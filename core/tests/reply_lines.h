// Reply lines: the exact text of tamrix-core's replies, spelled out for tests to compare whole
// lines with, and the request id read back from a line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamrix::testing {

// The members of a reply come in byte order: a result line is {"id":..,"jsonrpc":"2.0",
// "result":..}, an error line {"error":{..},"id":..,"jsonrpc":"2.0"}. Ids, results and error
// objects are given as the JSON text the line holds ("null", R"("a")", R"({"n":1})"); without
// the final "\n".

// The result line to request `id_json` with `result_json`.
std::string result_line(std::string_view id_json, std::string_view result_json);
std::string result_line(int id, std::string_view result_json);

// The error line to request `id_json` with the whole error object `error_json`.
std::string error_line(std::string_view id_json, std::string_view error_json);
// The error line with {"code":`code`,"message":"`message`"}; `message` as it stands between the
// quotes (escaped already where it needs to be).
std::string error_line(int id, int code, std::string_view message);
// An account method's failure: code -32000 with `message`.
std::string account_error_line(int id, std::string_view message);

// The numeric request id of a reply line; nothing for "null" (the reply to an undecodable line),
// for any other id and for a line that is no reply. Results begin with the id; errors carry it
// after the error object, as the line's last "},"id":".
std::optional<int> id_of(std::string_view line);

}  // namespace tamrix::testing
