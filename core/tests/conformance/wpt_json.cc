// Recursive-descent JSON reading, bounded in depth.
#include "conformance/wpt_json.h"

#include <cstdint>

#include "base/ascii.h"
#include "base/utf8.h"

namespace tamrix::url::wpt {
namespace {

// The outermost value has depth 0 and the test is `depth > kMaxDepth`, so a value at depth 64 is
// still read and one at depth 65 fails. The bound keeps the recursion from using up the stack.
constexpr int kMaxDepth = 64;

// Reads one text from front to back through the shared cursor `at_`. The read_ methods for
// strings, arrays and objects start on the opening character and, on success, leave `at_` just
// past the closing one. On a fault they return false with the message in `error_`, and each caller
// returns at once, so the first fault is the one reported. A Reader serves one document, as
// nothing moves the cursor back to the start.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Result<JsonValue, std::string> read_document() {
    JsonValue value;
    if (!read_value(value, 0)) return unexpected(error_);
    skip_whitespace();
    if (at_ != text_.size()) return unexpected(fail("trailing text"));
    return value;
  }

 private:
  std::string fail(std::string_view what) {
    error_ = std::string(what) + " at offset " + std::to_string(at_);
    return error_;
  }
  // Returns false so that a caller can record the fault and leave in one statement. The offset is
  // wherever `at_` stands at that moment, so moving a check past an advance changes the message.
  bool failed(std::string_view what) {
    fail(what);
    return false;
  }
  void skip_whitespace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  // Advances only on a match. At the end of the text the remainder is an empty view, so callers
  // need no bounds check of their own.
  bool consume(std::string_view word) {
    if (text_.substr(at_).starts_with(word)) {
      at_ += word.size();
      return true;
    }
    return false;
  }

  bool read_value(JsonValue& value, int depth) {
    if (depth > kMaxDepth) return failed("nesting too deep");
    skip_whitespace();
    if (at_ >= text_.size()) return failed("unexpected end");
    const char c = text_[at_];
    if (c == '{') return read_object(value, depth);
    if (c == '[') return read_array(value, depth);
    if (c == '"') {
      value.kind = JsonValue::Kind::kString;
      return read_string(value.text);
    }
    // What follows the word is not looked at here: "nullx" reads as null, and read_document then
    // fails with "trailing text at offset 4".
    if (consume("null")) {
      value.kind = JsonValue::Kind::kNull;
      return true;
    }
    if (consume("true")) {
      value.kind = JsonValue::Kind::kBool;
      value.boolean = true;
      return true;
    }
    if (consume("false")) {
      value.kind = JsonValue::Kind::kBool;
      // `boolean` is still false from its initializer, because each value passed in is newly made.
      return true;
    }
    // Takes the whole run of number characters as text, without checking their order or converting
    // them.
    const std::size_t start = at_;
    while (at_ < text_.size() &&
           std::string_view("+-.0123456789eE").find(text_[at_]) != std::string_view::npos) {
      ++at_;
    }
    if (at_ == start) return failed("unexpected character");
    value.kind = JsonValue::Kind::kNumber;
    value.text = std::string(text_.substr(start, at_ - start));
    return true;
  }

  bool read_array(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::kArray;
    ++at_;
    skip_whitespace();
    // An immediate "]" is accepted only here. After a comma the loop goes straight to read_value,
    // so "[1,]" fails at the bracket.
    if (consume("]")) return true;
    while (true) {
      value.items.emplace_back();
      // The reference to the last item stays valid during the recursion, which adds to the child's
      // own `items` and not to this vector.
      if (!read_value(value.items.back(), depth + 1)) return false;
      skip_whitespace();
      if (consume("]")) return true;
      if (!consume(",")) return failed("expected ',' or ']'");
    }
  }

  bool read_object(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::kObject;
    ++at_;
    skip_whitespace();
    if (consume("}")) return true;
    while (true) {
      skip_whitespace();
      if (at_ >= text_.size() || text_[at_] != '"') return failed("expected a member name");
      // Each name is added together with one item, which keeps names[i] paired with items[i] as
      // find() needs. Repeated names are all kept.
      value.names.emplace_back();
      if (!read_string(value.names.back())) return false;
      skip_whitespace();
      if (!consume(":")) return failed("expected ':'");
      value.items.emplace_back();
      if (!read_value(value.items.back(), depth + 1)) return false;
      skip_whitespace();
      if (consume("}")) return true;
      if (!consume(",")) return failed("expected ',' or '}'");
    }
  }

  bool read_hex4(std::uint32_t& out) {
    // Checked once for all four digits, so the loop can index without further tests.
    if (at_ + 4 > text_.size()) return failed("short \\u escape");
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_digit_value(text_[at_++]);
      if (digit < 0) return failed("bad \\u escape");
      out = out * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  bool read_string(std::string& out) {
    ++at_;  // The opening quote.
    while (true) {
      if (at_ >= text_.size()) return failed("unterminated string");
      const char c = text_[at_++];
      if (c == '"') return true;
      // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would
      // otherwise be negative and be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return failed("control character in string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return failed("unterminated escape");
      const char escape = text_[at_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t unit = 0;
          if (!read_hex4(unit)) return false;
          if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(at_).starts_with("\\u")) {
            const std::size_t before = at_;
            at_ += 2;
            std::uint32_t low = 0;
            if (!read_hex4(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              append_utf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
              // Leaves the switch, so the append for a single unit below is not reached.
              break;
            }
            at_ = before;  // Not a pair: the second escape is read on its own.
          }
          append_utf8(unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit, out);
          break;
        }
        default:
          return failed("bad escape");
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

// The result points into `items`, so it holds only while this value lives and its items are not
// changed.
const JsonValue* JsonValue::find(std::string_view name) const {
  if (kind != Kind::kObject) return nullptr;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return &items[i];
  }
  return nullptr;
}

Result<JsonValue, std::string> parse_json(std::string_view text) {
  // The result owns copies of its strings, so `text` need not outlive the call.
  return Reader(text).read_document();
}

}  // namespace tamrix::url::wpt
