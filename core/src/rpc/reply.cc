// reply_line: the JSON-RPC envelope around a method outcome.
#include "rpc/reply.h"

#include "json/writer.h"

namespace tamrix {

namespace {

// At least the bytes of either envelope around the id and the outcome (an error's code at its
// longest), and the line feed.
constexpr std::size_t kEnvelope = 96;

// The envelope is written by hand, in the members' byte order, rather than built as a
// json::Object: that spares copying the result (an echo can be large) into a temporary object.
void write_reply(const json::Value& id, const MethodOutcome& outcome, std::string& line) {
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
}

}  // namespace

std::string reply_line(const json::Value& id, const MethodOutcome& outcome) {
  std::string line;
  write_reply(id, outcome, line);
  return line;
}

std::string secret_reply_line(const json::Value& id, const MethodOutcome& outcome) {
  std::string line;
  std::size_t bound = kEnvelope + json::written_size_bound(id);
  if (outcome.has_value()) {
    bound += json::written_size_bound(*outcome);
  } else {
    bound += 2 + 6 * outcome.error().message.size();
  }
  line.reserve(bound);
  write_reply(id, outcome, line);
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
