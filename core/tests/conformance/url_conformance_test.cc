// The URL parser against the web-platform-tests URL data (urltestdata.json, toascii.json): every
// case must pass but the known Unicode-version differences; each failure is listed. Skipped,
// saying so, when the data folder is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conformance/wpt_cases.h"
#include "url/form_urlencoded.h"
#include "url/parser.h"

namespace tamrix::url {
namespace {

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
std::optional<std::string> check_url_case(const wpt::UrlCase& c) {
  std::optional<Url> base;
  if (c.base) {
    Result<Url, ParseFailure> parsed_base = parse(*c.base);
    if (!parsed_base) {
      if (c.failure) return std::nullopt;
      return "base failed to parse: " + std::string(describe(parsed_base.error()));
    }
    base = std::move(*parsed_base);
  }
  Result<Url, ParseFailure> url = parse(c.input, base ? &*base : nullptr);
  if (c.failure) {
    if (!url) return std::nullopt;
    return "expected failure, got " + printable(url->href());
  }
  if (!url) return "failed: " + std::string(describe(url.error()));

  const auto query = url->query();
  const std::string search_params =
      serialize_form_urlencoded(parse_form_urlencoded(query ? *query : std::string_view()));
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

std::optional<std::string> check_toascii_case(const wpt::ToAsciiCase& c) {
  Result<Url, ParseFailure> url = parse("https://" + c.input + "/x");
  if (!c.output) {
    if (!url) return std::nullopt;
    return "expected failure, got host \"" + printable(url->hostname()) + "\"";
  }
  if (!url) return "failed: " + std::string(describe(url.error()));
  const std::string expected_href = "https://" + *c.output + "/x";
  if (host_attribute(*url) != *c.output || url->hostname() != *c.output ||
      url->pathname() != "/x" || url->href() != expected_href) {
    return "expected href \"" + printable(expected_href) + "\", got \"" + printable(url->href()) +
           "\"";
  }
  return std::nullopt;
}

// Counts the case; a mismatch fails the test unless it is a known difference, and either way is
// listed with the input that caused it.
void record(Tally& tally, std::string_view file, std::string_view input,
            const std::optional<std::string>& base, const std::optional<std::string>& mismatch) {
  if (!mismatch) {
    ++tally.passed;
    return;
  }
  std::string line = std::string(file) + ": input \"" + printable(input) + "\"";
  if (base) line += " base \"" + printable(*base) + "\"";
  line += ": " + *mismatch;
  if (is_known_difference(file, input)) {
    ++tally.known;
    std::printf("KNOWN %s\n", line.c_str());
  } else {
    ++tally.failed;
    ADD_FAILURE() << line;
  }
}

void print_tally(std::string_view file, const Tally& tally) {
  std::printf("%s: %d passed, %d failed, %d known Unicode-version differences\n",
              std::string(file).c_str(), tally.passed, tally.failed, tally.known);
}

// The folder of the data files, or nothing when it is missing.
std::optional<std::filesystem::path> data_folder() {
  const std::filesystem::path folder = std::filesystem::path(TAMRIX_SHARED_TESTDATA) / "wpt-url";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  return folder;
}

TEST(UrlConformance, FollowsUrlTestData) {
  const std::optional<std::filesystem::path> folder = data_folder();
  if (!folder)
    GTEST_SKIP() << "web-platform-tests URL data not found under " << TAMRIX_SHARED_TESTDATA;
  auto cases = wpt::load_url_cases(*folder / "urltestdata.json");
  ASSERT_TRUE(cases.has_value()) << cases.error();
  ASSERT_FALSE(cases->empty());
  Tally tally;
  for (const auto& c : *cases) {
    record(tally, "urltestdata.json", c.input, c.base, check_url_case(c));
  }
  print_tally("urltestdata.json", tally);
}

TEST(UrlConformance, FollowsToAscii) {
  const std::optional<std::filesystem::path> folder = data_folder();
  if (!folder)
    GTEST_SKIP() << "web-platform-tests URL data not found under " << TAMRIX_SHARED_TESTDATA;
  auto cases = wpt::load_toascii_cases(*folder / "toascii.json");
  ASSERT_TRUE(cases.has_value()) << cases.error();
  ASSERT_FALSE(cases->empty());
  Tally tally;
  for (const auto& c : *cases) {
    record(tally, "toascii.json", c.input, std::nullopt, check_toascii_case(c));
  }
  print_tally("toascii.json", tally);
}

}  // namespace
}  // namespace tamrix::url
