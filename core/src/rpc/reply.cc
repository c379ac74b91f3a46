// reply_line: the JSON-RPC envelope around a method outcome.
#include "rpc/reply.h"

#include "json/writer.h"

namespace tamrix {

// The envelope is written by hand, in the members' byte order, rather than built as a
// json::Object: that spares copying the result (an echo can be large) into a temporary object.
std::string reply_line(const json::Value& id, const MethodOutcome& outcome) {
  std::string line;
  if (outcome.has_value()) {
    line += "{\"id\":";
    json::write(id, line);
    line += ",\"jsonrpc\":\"2.0\",\"result\":";
    json::write(*outcome, line);
    line += '}';
  } else {
    line += "{\"error\":{\"code\":";
    line += std::to_string(outcome.error().code);
    line += ",\"message\":";
    json::write_string(outcome.error().message, line);
    line += "},\"id\":";
    json::write(id, line);
    line += ",\"jsonrpc\":\"2.0\"}";
  }
  return line;
}

void append_result_line(std::string_view id, std::string_view result, std::string& out) {
  out += "{\"id\":";
  out += id;
  out += ",\"jsonrpc\":\"2.0\",\"result\":";
  out += result;
  out += "}\n";
}

}  // namespace tamrix
