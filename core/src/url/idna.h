// Domain to ASCII: the domain parser of the WHATWG URL Standard in its lenient form, with ICU's
// UTS #46 processing for non-ASCII domains.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "url/parse_failure.h"

namespace tamrix::url {

// Converts an already percent-decoded domain (UTF-8) to its ASCII form. Ill-formed UTF-8 fails
// with kInvalidDomain, as the U+FFFD it decodes to would.
//
// An ASCII domain is only lower-cased: its "xn--" labels are kept even when they are not valid
// Punycode, as browsers do. A domain with any non-ASCII code point goes through UTS #46 ToASCII
// with non-transitional processing, CheckBidi and CheckJoiners on, and UseSTD3ASCIIRules,
// CheckHyphens and VerifyDnsLength off, so empty labels, long labels and hyphens in odd places
// pass. Either way the result fails with kInvalidDomain when it is empty or holds a forbidden
// domain code point (C0 controls, space, "#%/:<>?@[\]^|" and DEL), and with kIdnaUnavailable when
// ICU cannot be set up.
//
// ICU is not linked into the program: the first non-ASCII domain loads it (icu_idna() in
// url/icu_library.h). If it cannot be loaded, every non-ASCII domain fails with kIdnaUnavailable,
// since it cannot be converted; ASCII domains never need ICU.
//
// Thread-safe: each call that needs ICU opens and closes its own UTS #46 instance, so nothing is
// shared between calls.
Result<std::string, ParseFailure> domain_to_ascii(std::string_view domain);

}  // namespace tamrix::url
