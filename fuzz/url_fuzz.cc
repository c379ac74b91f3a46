// The URL parser: any input parses or fails without a crash; a URL that parses serialises to an
// href that parses again to the same href and the same origin, alone and against a base.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "url/parser.h"
#include "url/url.h"

using namespace tamrix;

namespace {

void check_reparse(const url::Url& first, std::string_view input) {
  const std::string href = first.href();
  auto again = url::parse(href);
  if (!again.has_value()) {
    fuzz::fail("href does not parse again", std::string(input) + " -> " + href + ": " +
                                                std::string(url::describe(again.error())));
  }
  fuzz::check(again->href() == href, "href changes when parsed again",
              std::string(input) + " -> " + href + " -> " + again->href());
  fuzz::check(again->origin() == first.origin(), "origin changes when parsed again",
              std::string(input) + " -> " + first.origin() + " -> " + again->origin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto alone = url::parse(input);
  if (alone.has_value()) check_reparse(*alone, input);

  // Relative inputs resolve against a base with every component.
  static const url::Url base = *url::parse("https://user:pass@example.com:8443/a/b/c?q=1#f");
  auto relative = url::parse(input, &base);
  if (relative.has_value()) check_reparse(*relative, input);
  return 0;
}
