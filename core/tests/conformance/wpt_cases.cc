// Loading the web-platform-tests URL cases from their JSON files.
#include "conformance/wpt_cases.h"

#include <fstream>
#include <sstream>

#include "conformance/wpt_json.h"

namespace tamrix::url::wpt {
namespace {

// Gives both loaders a document whose top level is known to be an array, so they can walk `items`
// directly. Parse and shape errors get the file path put in front here; an error from read_file
// passes through unchanged because it already names the file.
Result<JsonValue, std::string> read_json_array(const std::filesystem::path& file) {
  Result<std::string, std::string> text = read_file(file);
  if (!text) return unexpected(text.error());
  Result<JsonValue, std::string> document = parse_json(*text);
  if (!document) return unexpected(file.string() + ": " + document.error());
  if (document->kind != JsonValue::Kind::kArray) {
    return unexpected(file.string() + ": not a JSON array");
  }
  return document;
}

// The string member `name`, or nothing when it is absent or null. A member of another type makes
// `*bad` true.
std::optional<std::string> optional_string(const JsonValue& object, std::string_view name,
                                           bool* bad) {
  const JsonValue* member = object.find(name);
  // Absent and null are the same to the loaders: `"base": null` means no base, and `"output":
  // null` means the URL is expected to fail.
  if (member == nullptr || member->kind == JsonValue::Kind::kNull) return std::nullopt;
  // The flag is set here but never cleared, so one `bad` can gather the outcome of several calls
  // for the same entry.
  if (member->kind != JsonValue::Kind::kString) {
    *bad = true;
    return std::nullopt;
  }
  return member->text;
}

}  // namespace

Result<std::string, std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return unexpected("cannot open " + file.string());
  std::ostringstream contents;
  contents << in.rdbuf();
  if (in.bad()) return unexpected("cannot read " + file.string());
  // An empty file comes back as an empty string, not as an error; read_json_array then fails on it
  // with "unexpected end at offset 0".
  return contents.str();
}

// Loading is all or nothing: the first malformed entry ends it with an error, and the cases
// gathered so far are dropped.
Result<std::vector<UrlCase>, std::string> load_url_cases(const std::filesystem::path& file) {
  Result<JsonValue, std::string> document = read_json_array(file);
  if (!document) return unexpected(document.error());
  std::vector<UrlCase> cases;
  for (std::size_t i = 0; i < document->items.size(); ++i) {
    const JsonValue& entry = document->items[i];
    // Skipped strings still count in `i`, so the entry number in an error is the zero-based
    // position in the file's array.
    if (entry.kind == JsonValue::Kind::kString) continue;
    const std::string where = file.string() + ": entry " + std::to_string(i);
    if (entry.kind != JsonValue::Kind::kObject) return unexpected(where + " is not an object");
    bool bad = false;
    UrlCase c;
    const std::optional<std::string> input = optional_string(entry, "input", &bad);
    // An input of the wrong type also ends here, as "has no input", since optional_string gives
    // nothing for it.
    if (!input) return unexpected(where + " has no input");
    c.input = *input;
    c.base = optional_string(entry, "base", &bad);
    const JsonValue* failure = entry.find("failure");
    // Only a literal true marks a failure case. With false, another type or no member at all, the
    // attributes below are required.
    c.failure = failure != nullptr && failure->kind == JsonValue::Kind::kBool && failure->boolean;
    if (!c.failure) {
      const std::pair<const char*, std::string*> required[] = {
          {"href", &c.href},         {"protocol", &c.protocol}, {"username", &c.username},
          {"password", &c.password}, {"host", &c.host},         {"hostname", &c.hostname},
          {"port", &c.port},         {"pathname", &c.pathname}, {"search", &c.search},
          {"hash", &c.hash}};
      for (const auto& [name, field] : required) {
        std::optional<std::string> value = optional_string(entry, name, &bad);
        if (!value) return unexpected(where + " has no " + name);
        *field = std::move(*value);
      }
      c.origin = optional_string(entry, "origin", &bad);
      c.search_params = optional_string(entry, "searchParams", &bad);
    }
    // Of the members read above, only base, origin and searchParams can bring `bad` this far; a
    // required one of the wrong type has already returned as missing.
    if (bad) return unexpected(where + " has a member of the wrong type");
    cases.push_back(std::move(c));
  }
  return cases;
}

Result<std::vector<ToAsciiCase>, std::string> load_toascii_cases(
    const std::filesystem::path& file) {
  Result<JsonValue, std::string> document = read_json_array(file);
  if (!document) return unexpected(document.error());
  std::vector<ToAsciiCase> cases;
  for (std::size_t i = 0; i < document->items.size(); ++i) {
    const JsonValue& entry = document->items[i];
    if (entry.kind == JsonValue::Kind::kString) continue;
    const std::string where = file.string() + ": entry " + std::to_string(i);
    if (entry.kind != JsonValue::Kind::kObject) return unexpected(where + " is not an object");
    bool bad = false;
    ToAsciiCase c;
    const std::optional<std::string> input = optional_string(entry, "input", &bad);
    if (!input) return unexpected(where + " has no input");
    c.input = *input;
    c.output = optional_string(entry, "output", &bad);
    // Without this check an output of, say, 5 would load as nothing and turn the case into an
    // expected failure.
    if (bad) return unexpected(where + " has a member of the wrong type");
    cases.push_back(std::move(c));
  }
  return cases;
}

}  // namespace tamrix::url::wpt
