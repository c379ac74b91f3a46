// Decoding of request lines, checked member by member as they are read.
#include "rpc/request.h"

#include "json/parser.h"
#include "json/reader.h"
#include "json/writer.h"

namespace tamrix {

namespace {

using json::Reader;

constexpr std::string_view kExpectedRequest = "struct Request";
constexpr std::string_view kExpectedString = "a string";
constexpr std::string_view kMissingMethod = "missing field `method`";
constexpr std::string_view kDuplicateId = "duplicate field `id`";
constexpr std::string_view kDuplicateMethod = "duplicate field `method`";
constexpr std::string_view kDuplicateParams = "duplicate field `params`";
constexpr std::string_view kTooShort0 = "invalid length 0, expected struct Request with 3 elements";
constexpr std::string_view kTooShort1 = "invalid length 1, expected struct Request with 3 elements";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kEofWhileParsingValue = "EOF while parsing a value";

// Buffers of a decoder beyond this are let go by trim().
constexpr std::size_t kKeptBytes = std::size_t{64} * 1024;

// The levels of the request's own members: the request object or array is the first.
constexpr int kMemberDepth = 2;

// "invalid type: <what was found>, expected <expected>", naming a value read whole.
std::string invalid_type(const json::Value& found, std::string_view expected) {
  std::string text = "invalid type: ";
  switch (found.kind()) {
    case json::Kind::kNull:
      text += "null";
      break;
    case json::Kind::kBool:
      text += found.as_bool() ? "boolean `true`" : "boolean `false`";
      break;
    case json::Kind::kUnsigned:
    case json::Kind::kSigned:
      text += "integer `";
      json::write(found, text);
      text += '`';
      break;
    case json::Kind::kDouble:
      text += "floating point `";
      json::write_double(found.as_double(), text);
      text += '`';
      break;
    case json::Kind::kString:
      text += "string ";
      json::write_string(found.as_string(), text);
      break;
    case json::Kind::kArray:
      text += "sequence";
      break;
    case json::Kind::kObject:
      text += "map";
      break;
  }
  text += ", expected ";
  text += expected;
  return text;
}

// Reads the method name. Anything but a string is refused as soon as its type is known: a
// scalar once it has been read whole, an array or object at its opening bracket, without
// reading what is inside.
bool read_method(Reader& reader, std::string& method) {
  switch (reader.peek()) {
    case '"':
      return reader.read_string(method);
    case '[':
      return reader.fail_at_next(invalid_type(json::Array(), kExpectedString));
    case '{':
      return reader.fail_at_next(invalid_type(json::Object(), kExpectedString));
    default: {
      json::Value found;
      if (!reader.read_value(found, kMemberDepth)) return false;
      return reader.fail_at_last(invalid_type(found, kExpectedString));
    }
  }
}

// Where the decoder puts what it reads.
struct Target {
  json::Rewriter& rewriter;
  std::string& id;
  std::string& method;
  std::string& params;
  std::string& ignored;
};

enum class Field { kId, kMethod, kParams, kOther };

Field field_of(std::string_view name) {
  if (name == "id") return Field::kId;
  if (name == "method") return Field::kMethod;
  if (name == "params") return Field::kParams;
  return Field::kOther;
}

bool read_object_form(Reader& reader, Target& request) {
  if (!reader.enter(1)) return false;
  bool seen_id = false;
  bool seen_method = false;
  bool seen_params = false;
  std::string name;
  for (bool first = true;; first = false) {
    const Reader::Next next = reader.next_member(first);
    if (next == Reader::Next::kClose) break;
    if (next == Reader::Next::kFault) return false;
    name.clear();
    if (!reader.read_string(name)) return false;
    // A repeated member is refused as soon as its name has been read, before its value.
    const Field field = field_of(name);
    bool* seen = nullptr;
    std::string_view duplicate;
    switch (field) {
      case Field::kId:
        seen = &seen_id;
        duplicate = kDuplicateId;
        break;
      case Field::kMethod:
        seen = &seen_method;
        duplicate = kDuplicateMethod;
        break;
      case Field::kParams:
        seen = &seen_params;
        duplicate = kDuplicateParams;
        break;
      case Field::kOther:
        break;
    }
    if (seen != nullptr) {
      if (*seen) return reader.fail_at_last(duplicate);
      *seen = true;
    }
    if (!reader.read_colon()) return false;
    bool read = false;
    switch (field) {
      case Field::kId:
        read = request.rewriter.rewrite(reader, request.id, kMemberDepth);
        break;
      case Field::kMethod:
        read = read_method(reader, request.method);
        break;
      case Field::kParams:
        read = request.rewriter.rewrite(reader, request.params, kMemberDepth);
        break;
      case Field::kOther:
        // Unknown members are read in full, so that a malformed one still fails the line.
        request.ignored.clear();
        read = request.rewriter.rewrite(reader, request.ignored, kMemberDepth);
        break;
    }
    if (!read) return false;
  }
  // The closing brace has been consumed, so the fault points at it.
  if (!seen_method) return reader.fail_at_last(kMissingMethod);
  return true;
}

bool read_array_form(Reader& reader, Target& request) {
  if (!reader.enter(1)) return false;
  Reader::Next next = reader.next_element(true);
  if (next == Reader::Next::kClose) return reader.fail_at_last(kTooShort0);
  if (next == Reader::Next::kFault || !request.rewriter.rewrite(reader, request.id, kMemberDepth)) {
    return false;
  }

  next = reader.next_element(false);
  if (next == Reader::Next::kClose) return reader.fail_at_last(kTooShort1);
  if (next == Reader::Next::kFault || !read_method(reader, request.method)) return false;

  next = reader.next_element(false);
  if (next == Reader::Next::kClose) return true;
  if (next == Reader::Next::kFault ||
      !request.rewriter.rewrite(reader, request.params, kMemberDepth)) {
    return false;
  }

  next = reader.next_element(false);
  if (next == Reader::Next::kClose) return true;
  if (next == Reader::Next::kFault) return false;
  // A fourth element is refused at its first byte, without reading it.
  if (reader.peek() == Reader::kEnd) return reader.fail_at_next(kEofWhileParsingValue);
  return reader.fail_at_next(kTrailingCharacters);
}

bool read_request(Reader& reader, Target& request) {
  switch (reader.peek()) {
    case '{':
      return read_object_form(reader, request);
    case '[':
      return read_array_form(reader, request);
    default: {
      // Any other value is read whole first, so that a fault inside it comes before its type.
      json::Value found;
      if (!reader.read_value(found, 1)) return false;
      return reader.fail_at_last(invalid_type(found, kExpectedRequest));
    }
  }
}

}  // namespace

Result<RequestText, json::ParseError> RequestDecoder::decode(std::string_view line,
                                                             json::Reader::Utf8 utf8) {
  id_.clear();
  method_.clear();
  params_.clear();
  Reader reader(line, utf8);
  Target target{rewriter_, id_, method_, params_, ignored_};
  if (!read_request(reader, target) || !reader.read_end()) {
    return unexpected(reader.take_error());
  }
  // A null id is no id, and either way the reply says null.
  if (id_.empty()) id_ = "null";
  if (params_.empty()) params_ = "null";
  return RequestText{id_, method_, params_};
}

void RequestDecoder::trim() {
  rewriter_.trim();
  for (std::string* buffer : {&id_, &method_, &params_, &ignored_}) {
    if (buffer->capacity() > kKeptBytes) std::string().swap(*buffer);
  }
}

Result<Request, json::ParseError> decode_request(std::string_view line) {
  RequestDecoder decoder;
  auto text = decoder.decode(line);
  if (!text.has_value()) return unexpected(std::move(text).error());
  // The texts were written by the writer from values just read, so they read back as the same
  // values.
  auto id = json::parse(text->id);
  auto params = json::parse(text->params);
  return Request{std::move(*id), std::string(text->method), std::move(*params)};
}

}  // namespace tamrix
