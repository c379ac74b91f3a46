// The basic URL parser of the WHATWG URL Standard.
#pragma once

#include <string_view>

#include "base/result.h"
#include "url/parse_failure.h"
#include "url/url.h"

namespace tamrix::url {

// Parses `input` as a URL, resolving it against `base` when it is relative. Without a base only
// absolute URLs parse. The failure says why (see ParseFailure); only faults that the standard
// treats as fatal fail, everything else is normalised.
//
// Input is UTF-8 text. Leading and trailing C0 controls and spaces are removed and tabs and
// newlines anywhere are dropped. Ill-formed UTF-8 is not an error: each ill-formed sequence is
// read as U+FFFD, as a UTF-8 decoder would turn the bytes into text, so it becomes "%EF%BF%BD" in
// a path, query or fragment and makes a domain fail.
//
// `base` is only read, and only during the call. The function is thread-safe.
Result<Url, ParseFailure> parse(std::string_view input, const Url* base = nullptr);

}  // namespace tamrix::url
