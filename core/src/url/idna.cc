// Domain to ASCII through ICU's UTS #46 implementation.
#include "url/idna.h"

#include <unicode/uidna.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "base/ascii.h"
#include "base/utf8.h"
#include "url/icu_library.h"

namespace tamrix::url {
namespace {

struct UidnaCloser {
  const IcuIdna* icu;
  void operator()(UIDNA* idna) const { icu->close(idna); }
};
using UniqueUidna = std::unique_ptr<UIDNA, UidnaCloser>;

// The lenient domain parser sets CheckHyphens and VerifyDnsLength to false. ICU has no switch for
// either, so it reports what they would catch and we disregard those reports.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// UseSTD3ASCIIRules stays off: the forbidden domain code points are checked afterwards instead,
// and they are a deliberately smaller set than STD3 forbids ("_" and "=" are allowed, for one).
constexpr std::uint32_t kOptions =
    UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII;

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

Result<std::string, ParseFailure> uts46_to_ascii(std::string_view domain) {
  if (domain.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4)) {
    return unexpected(ParseFailure::kInvalidDomain);
  }
  // ICU is loaded by the first domain that needs it, not with the program: most runs never see
  // one, and loading ICU with its data costs every start a few milliseconds.
  const IcuIdna* icu = icu_idna();
  if (icu == nullptr) return unexpected(ParseFailure::kIdnaUnavailable);
  UErrorCode status = U_ZERO_ERROR;
  const UniqueUidna idna(icu->open_uts46(kOptions, &status), UidnaCloser{icu});
  if (U_FAILURE(status) || idna == nullptr) return unexpected(ParseFailure::kIdnaUnavailable);

  // Punycode output rarely exceeds four bytes per input byte; if it does, ICU says how much it
  // needs and we ask once more.
  std::string out(domain.size() * 4 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info{};
    info.size = static_cast<std::int16_t>(sizeof(UIDNAInfo));
    status = U_ZERO_ERROR;
    const std::int32_t length =
        icu->name_to_ascii_utf8(idna.get(), domain.data(), static_cast<std::int32_t>(domain.size()),
                                out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return unexpected(ParseFailure::kInvalidDomain);
    if ((info.errors & ~kIgnoredErrors) != 0) return unexpected(ParseFailure::kInvalidDomain);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return unexpected(ParseFailure::kInvalidDomain);
}

// The code points that no domain may hold, whatever IDNA allows.
bool is_forbidden_domain_code_point(unsigned char c) {
  switch (c) {
    case ' ':
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
    case 0x7F:
      return true;
    default:
      return c < 0x20;
  }
}

}  // namespace

Result<std::string, ParseFailure> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (is_ascii(domain)) {
    result.assign(domain);
    for (char& c : result) c = to_ascii_lower(c);
  } else {
    // Ill-formed UTF-8 would reach ICU as U+FFFD, which is never allowed in a domain.
    if (!is_valid_utf8(domain)) return unexpected(ParseFailure::kInvalidDomain);
    Result<std::string, ParseFailure> converted = uts46_to_ascii(domain);
    if (!converted) return converted;
    result = std::move(*converted);
  }
  if (result.empty()) return unexpected(ParseFailure::kInvalidDomain);
  for (char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return unexpected(ParseFailure::kInvalidDomain);
    }
  }
  return result;
}

}  // namespace tamrix::url
