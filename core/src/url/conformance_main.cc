// url_conformance: runs the web-platform-tests URL cases against our parser and reports the
// passed and failed counts, listing every failure.
//
// Usage: url_conformance <folder holding urltestdata.json and toascii.json>
// Exit status: 0 when every case passes, 1 when some fail, 2 on unreadable data, 77 when the
// folder does not exist (the data is optional; CTest counts that as skipped).
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/form_urlencoded.h"
#include "url/parser.h"
#include "url/wpt_cases.h"

namespace {

using tamrix::Result;
using tamrix::url::ParseFailure;
using tamrix::url::Url;

constexpr int kSkipped = 77;

// Inputs whose expected result follows a newer IDNA mapping table than the one in Debian 12's
// ICU 72, which implements Unicode 15.0. They fail for that reason alone, so they are reported
// but do not fail the run; each moved in the Unicode version named beside it. Once ICU is newer
// they pass and can go.
struct KnownDifference {
  std::string_view file;
  std::string_view input;
};
constexpr KnownDifference kNewerUnicode[] = {
    // Unicode 15.1: U+1E9E CAPITAL SHARP S maps to U+00DF instead of "ss".
    {"toascii.json", "\xE1\xBA\x9E.com"},
    {"toascii.json", "\xE1\xBA\x9E.foo.com"},
    // Unicode 15.1: U+2F868 CJK COMPATIBILITY IDEOGRAPH-2F868 maps to U+36FC instead of being
    // disallowed.
    {"toascii.json", "\xF0\xAF\xA1\xA8.com"},
    // Unicode 16.0: U+180E MONGOLIAN VOWEL SEPARATOR and U+206B ACTIVATE SYMMETRIC SWAPPING are
    // ignored instead of disallowed.
    {"toascii.json", "look\xE1\xA0\x8Eout.net"},
    {"toascii.json", "look\xE2\x81\xABout.net"},
    // Unicode 16.0: U+04C0 CYRILLIC LETTER PALOCHKA maps to U+04CF, and U+2183 ROMAN NUMERAL
    // REVERSED ONE HUNDRED to U+2184, instead of being disallowed.
    {"toascii.json", "\xD3\x80.com"},
    {"toascii.json", "\xE2\x86\x83.com"},
};

bool is_known_difference(std::string_view file, std::string_view input) {
  for (const KnownDifference& known : kNewerUnicode) {
    if (known.file == file && known.input == input) return true;
  }
  return false;
}

// Bytes outside printable ASCII as \xNN, so that a failure report shows what was really there.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

// The URL object's "host": the host with ":port" when there is a port.
std::string host_attribute(const Url& url) {
  std::string host(url.hostname());
  if (url.port()) {
    host += ':';
    host += std::to_string(*url.port());
  }
  return host;
}

std::string port_attribute(const Url& url) {
  return url.port() ? std::to_string(*url.port()) : std::string();
}

struct Tally {
  int passed = 0;
  int failed = 0;
  int known = 0;
};

// Describes the first mismatch between the parse result and the case, or nothing when they agree.
std::optional<std::string> check_url_case(const tamrix::url::wpt::UrlCase& c) {
  std::optional<Url> base;
  if (c.base) {
    Result<Url, ParseFailure> parsed_base = tamrix::url::parse(*c.base);
    if (!parsed_base) {
      if (c.failure) return std::nullopt;
      return "base failed to parse: " + std::string(tamrix::url::describe(parsed_base.error()));
    }
    base = std::move(*parsed_base);
  }
  Result<Url, ParseFailure> url = tamrix::url::parse(c.input, base ? &*base : nullptr);
  if (c.failure) {
    if (!url) return std::nullopt;
    return "expected failure, got " + printable(url->href());
  }
  if (!url) return "failed: " + std::string(tamrix::url::describe(url.error()));

  const auto query = url->query();
  const std::string search_params = tamrix::url::serialize_form_urlencoded(
      tamrix::url::parse_form_urlencoded(query ? *query : std::string_view()));
  const std::pair<const char*, std::pair<std::string, std::optional<std::string>>> fields[] = {
      {"href", {url->href(), c.href}},
      {"protocol", {url->protocol(), c.protocol}},
      {"username", {std::string(url->username()), c.username}},
      {"password", {std::string(url->password()), c.password}},
      {"host", {host_attribute(*url), c.host}},
      {"hostname", {std::string(url->hostname()), c.hostname}},
      {"port", {port_attribute(*url), c.port}},
      {"pathname", {std::string(url->pathname()), c.pathname}},
      {"search", {url->search(), c.search}},
      {"hash", {url->hash(), c.hash}},
      {"origin", {url->origin(), c.origin}},
      {"searchParams", {search_params, c.search_params}},
  };
  for (const auto& [name, values] : fields) {
    const auto& [actual, expected] = values;
    if (expected && actual != *expected) {
      return std::string(name) + ": expected \"" + printable(*expected) + "\", got \"" +
             printable(actual) + "\"";
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_toascii_case(const tamrix::url::wpt::ToAsciiCase& c) {
  Result<Url, ParseFailure> url = tamrix::url::parse("https://" + c.input + "/x");
  if (!c.output) {
    if (!url) return std::nullopt;
    return "expected failure, got host \"" + printable(url->hostname()) + "\"";
  }
  if (!url) return "failed: " + std::string(tamrix::url::describe(url.error()));
  const std::string expected_href = "https://" + *c.output + "/x";
  if (host_attribute(*url) != *c.output || url->hostname() != *c.output ||
      url->pathname() != "/x" || url->href() != expected_href) {
    return "expected href \"" + printable(expected_href) + "\", got \"" + printable(url->href()) +
           "\"";
  }
  return std::nullopt;
}

void record(Tally& tally, std::string_view file, std::string_view input,
            const std::optional<std::string>& base, const std::optional<std::string>& mismatch) {
  if (!mismatch) {
    ++tally.passed;
    return;
  }
  const bool known = is_known_difference(file, input);
  if (known) {
    ++tally.known;
  } else {
    ++tally.failed;
  }
  std::printf("%s %s: input \"%s\"%s%s%s: %s\n", known ? "KNOWN" : "FAIL",
              std::string(file).c_str(), printable(input).c_str(), base ? " base \"" : "",
              base ? printable(*base).c_str() : "", base ? "\"" : "", mismatch->c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: url_conformance <folder with urltestdata.json and toascii.json>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    std::printf("url_conformance: %s does not exist; conformance run skipped\n",
                folder.string().c_str());
    return kSkipped;
  }

  auto url_cases = tamrix::url::wpt::load_url_cases(folder / "urltestdata.json");
  if (!url_cases) {
    std::fprintf(stderr, "url_conformance: %s\n", url_cases.error().c_str());
    return 2;
  }
  auto toascii_cases = tamrix::url::wpt::load_toascii_cases(folder / "toascii.json");
  if (!toascii_cases) {
    std::fprintf(stderr, "url_conformance: %s\n", toascii_cases.error().c_str());
    return 2;
  }

  Tally url_tally;
  for (const auto& c : *url_cases) {
    record(url_tally, "urltestdata.json", c.input, c.base, check_url_case(c));
  }
  Tally toascii_tally;
  for (const auto& c : *toascii_cases) {
    record(toascii_tally, "toascii.json", c.input, std::nullopt, check_toascii_case(c));
  }

  std::printf("urltestdata.json: %d passed, %d failed, %d known Unicode-version differences\n",
              url_tally.passed, url_tally.failed, url_tally.known);
  std::printf("toascii.json: %d passed, %d failed, %d known Unicode-version differences\n",
              toascii_tally.passed, toascii_tally.failed, toascii_tally.known);
  return url_tally.failed == 0 && toascii_tally.failed == 0 ? 0 : 1;
}
