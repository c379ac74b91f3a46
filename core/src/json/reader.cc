// The byte-level JSON reader: whitespace, literals, numbers, strings and nesting.
#include "json/reader.h"

#include <fast_float/fast_float.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "base/wipe.h"
#include "base/word_scan.h"
#include "json/double_form.h"
#include "json/writer.h"

namespace tamrix::json {

namespace {

constexpr std::string_view kEofWhileParsingList = "EOF while parsing a list";
constexpr std::string_view kEofWhileParsingObject = "EOF while parsing an object";
constexpr std::string_view kEofWhileParsingString = "EOF while parsing a string";
constexpr std::string_view kEofWhileParsingValue = "EOF while parsing a value";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kRecursionLimitExceeded = "recursion limit exceeded";

// Arrays and objects start with room for a few elements, which saves most of the reallocations
// of growing from empty at little cost in memory.
constexpr std::size_t kInitialCapacity = 4;
// The reader's member buffers start with room for the usual depth and size of objects.
constexpr std::size_t kInitialLevels = 8;
constexpr std::size_t kInitialMembers = 16;

unsigned char byte_at(const char* p) { return static_cast<unsigned char>(*p); }

// Bytes that end a run of string text that can be copied as it is: the closing quote, the
// backslash, control characters, and the lead bytes of multi-byte UTF-8, which must be checked.
constexpr bool is_special_in_string(unsigned char c) {
  return c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
}

// Non-zero when one of the eight bytes in `x` is special in a string. The tests may also flag
// bytes after a true match, never without one (base/word_scan.h), which is all the caller needs.
// In text known to be valid UTF-8, multi-byte sequences need no check and are plain.
template <bool kKnownUtf8>
std::uint64_t special_in_word(std::uint64_t x) {
  const std::uint64_t special =
      word_scan::equal_to(x, '"') | word_scan::equal_to(x, '\\') | word_scan::below(x, 0x20);
  if constexpr (kKnownUtf8) return special;
  return special | word_scan::high(x);
}

template <bool kKnownUtf8>
constexpr bool is_special(unsigned char c) {
  if constexpr (kKnownUtf8) return c == '"' || c == '\\' || c < 0x20;
  return is_special_in_string(c);
}

// The first byte at or after `p` that is special in a string, or `end`. Plain text is skipped a
// word at a time, which is most of the cost of reading typical strings. Inlined, since the string
// loops call it once for every run between escapes.
template <bool kKnownUtf8>
[[gnu::always_inline]] inline const char* skip_plain_bytes(const char* p, const char* end) {
  while (end - p >= 8) {
    const std::uint64_t special = special_in_word<kKnownUtf8>(word_scan::load(p));
    if (special != 0) {
      // The lowest flagged byte is a true match; on little-endian machines it comes first.
      if constexpr (word_scan::kFirstFlaggedIsExact) {
        return p + word_scan::first_flagged(special);
      }
      break;
    }
    p += 8;
  }
  while (p != end && !is_special<kKnownUtf8>(byte_at(p))) ++p;
  return p;
}

const char* skip_plain(const char* p, const char* end, bool known_utf8) {
  return known_utf8 ? skip_plain_bytes<true>(p, end) : skip_plain_bytes<false>(p, end);
}

}  // namespace

int Reader::peek() {
  while (p_ != end_) {
    const unsigned char c = byte_at(p_);
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return c;
    ++p_;
  }
  return kEnd;
}

bool Reader::fail_at(const char* at, std::string_view description) {
  // Past the end there is no byte to point at, so a fault found there names the last byte.
  const auto column = static_cast<std::size_t>(at == end_ ? end_ - begin_ : at - begin_ + 1);
  error_ = ParseError{std::string(description), column};
  return false;
}

bool Reader::fail_at_next(std::string_view description) { return fail_at(p_, description); }

bool Reader::fail_at_last(std::string_view description) {
  error_ = ParseError{std::string(description), static_cast<std::size_t>(p_ - begin_)};
  return false;
}

bool Reader::read_value(Value& out, int depth) {
  switch (peek()) {
    case '"':
      return read_string(out.data_.emplace<std::string>());
    case '[':
      return read_array(out, depth);
    case '{':
      return read_object(out, depth);
    case 't':
      if (!read_literal("true")) return false;
      out = Value(true);
      return true;
    case 'f':
      if (!read_literal("false")) return false;
      out = Value(false);
      return true;
    case 'n':
      if (!read_literal("null")) return false;
      out = Value();
      return true;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return read_number(out);
    case kEnd:
      return fail_at_next(kEofWhileParsingValue);
    default:
      return fail_at_next(kExpectedValue);
  }
}

bool Reader::read_literal(std::string_view literal) {
  // The first byte chose the literal; the fault, if any, is at the first byte that differs.
  const char* p = p_ + 1;
  for (std::size_t i = 1; i < literal.size(); ++i, ++p) {
    if (p == end_) return fail_at(end_, kEofWhileParsingValue);
    if (*p != literal[i]) return fail_at(p, kExpectedIdent);
  }
  p_ = p;
  return true;
}

namespace {

// A decimal text of at most this many significant digits names one double, whose shortest
// digits are the text's own (trailing zeros aside): a double keeps 15 significant digits, so
// no two such texts read as the same double. That holds where doubles are normal and finite:
// first digits from the place 10^-307 to 10^307.
constexpr int kExactDigits = 15;
constexpr std::int64_t kExactFirstPlaceMin = -307;
constexpr std::int64_t kExactFirstPlaceMax = 307;
// Exponents are read up to this much; any beyond is as far out of the double range.
constexpr std::int64_t kExponentCap = 100000;

// Whether the digits of a JSON integer (no sign, no leading zero) give a value the writer writes
// as these digits: one that fits an unsigned 64-bit integer, or for a negative number a signed
// one. Any of up to 18 digits does.
bool integer_fits(const char* digits, const char* end, bool negative) {
  // Texts of one length compare as their values do.
  const auto length = end - digits;
  if (length <= 18) return true;
  if (length == 19) return !negative || std::memcmp(digits, "9223372036854775808", 19) <= 0;
  return length == 20 && !negative && std::memcmp(digits, "18446744073709551615", 20) <= 0;
}

// The first byte at or after `p` that is not a digit, or `end`; eight bytes at a time.
const char* skip_digits(const char* p, const char* end) {
  while (end - p >= 8) {
    const std::uint64_t flagged = word_scan::not_digit(word_scan::load(p));
    if (flagged != 0) return p + word_scan::first_flagged(flagged);
    p += 8;
  }
  while (p != end && is_ascii_digit(byte_at(p))) ++p;
  return p;
}

// The significant digits of a number's text (its whole part's digits then its fraction's), as
// `significand` (0 when all are zeros) and the place of the last of them relative to the last
// whole digit, when there are at most kExactDigits; else false.
struct SignificantDigits {
  std::uint64_t significand = 0;
  int count = 0;
  std::int64_t last_place = 0;
};

bool significant_digits(const char* whole, const char* whole_end, const char* fraction,
                        const char* fraction_end, SignificantDigits& out) {
  int zeros = 0;  // zeros after the last non-zero digit so far
  std::int64_t index = 0;
  std::int64_t past_last = 0;
  const auto take = [&](const char* p, const char* end) {
    for (; p != end; ++p, ++index) {
      const int digit = *p - '0';
      if (digit == 0) {
        if (out.count > 0) ++zeros;
        continue;
      }
      out.count += zeros + 1;
      if (out.count > kExactDigits) return false;
      for (; zeros > 0; --zeros) out.significand *= 10;
      out.significand = out.significand * 10 + static_cast<std::uint64_t>(digit);
      past_last = index + 1;
    }
    return true;
  };
  if (!take(whole, whole_end) || !take(fraction, fraction_end)) return false;
  out.last_place = (whole_end - whole) - past_last;
  return true;
}

}  // namespace

bool Reader::read_number(Value& out) {
  NumberText number{};
  if (!scan_number(number)) return false;
  if (number.integer && integer_fits(number.whole, number.whole_end, number.negative)) {
    std::uint64_t magnitude = 0;
    std::from_chars(number.whole, number.whole_end, magnitude);
    if (!number.negative) {
      out = Value(magnitude);
    } else {
      // Two's complement negation in unsigned arithmetic, so that -2^63 needs no special case.
      out = Value(static_cast<std::int64_t>(~magnitude + 1));
    }
    return true;
  }
  double value = 0;
  if (!to_double(number, value)) return false;
  out = Value(value);
  return true;
}

// Inlined into its two callers: the echo path reads every number through it.
[[gnu::always_inline]] inline bool Reader::scan_number(NumberText& number) {
  const char* p = p_;
  number.start = p;
  number.negative = *p == '-';
  if (number.negative) {
    ++p;
    if (p == end_) return fail_at(end_, kEofWhileParsingValue);
  }
  number.whole = p;
  if (*p == '0') {
    ++p;
    if (p != end_ && is_ascii_digit(byte_at(p))) return fail_at(p, kInvalidNumber);
  } else if (is_ascii_digit(byte_at(p))) {
    p = skip_digits(p + 1, end_);
  } else {
    return fail_at(p, kInvalidNumber);
  }
  number.whole_end = p;
  number.fraction = p;
  number.fraction_end = p;
  number.exponent = 0;
  number.has_exponent = false;
  number.integer = p == end_ || (*p != '.' && *p != 'e' && *p != 'E');
  if (!number.integer) {
    if (*p == '.') {
      ++p;
      if (p == end_) return fail_at(end_, kEofWhileParsingValue);
      if (!is_ascii_digit(byte_at(p))) return fail_at(p, kInvalidNumber);
      number.fraction = p;
      p = skip_digits(p + 1, end_);
      number.fraction_end = p;
    }
    if (p != end_ && (*p == 'e' || *p == 'E')) {
      number.has_exponent = true;
      ++p;
      bool negative_exponent = false;
      if (p != end_ && (*p == '+' || *p == '-')) {
        negative_exponent = *p == '-';
        ++p;
      }
      if (p == end_) return fail_at(end_, kEofWhileParsingValue);
      if (!is_ascii_digit(byte_at(p))) return fail_at(p, kInvalidNumber);
      for (; p != end_ && is_ascii_digit(byte_at(p)); ++p) {
        if (number.exponent < kExponentCap) number.exponent = number.exponent * 10 + (*p - '0');
      }
      if (negative_exponent) number.exponent = -number.exponent;
    }
  }
  p_ = p;
  return true;
}

bool Reader::to_double(const NumberText& number, double& value) {
  // The grammar is checked, so the conversion sees exactly one JSON number; it rounds correctly
  // and, unlike strtod, ignores the locale. A magnitude beyond the double range comes back
  // infinite, which no JSON text can spell otherwise, and is refused; one too small for the
  // smallest subnormal comes back as zero of the number's sign, which is kept.
  const auto [ptr, ec] = fast_float::from_chars(number.start, p_, value);
  if (ec != std::errc() || ptr != p_) return fail_at_last(kInvalidNumber);
  if (std::isinf(value)) return fail_at_last(kNumberOutOfRange);
  return true;
}

bool Reader::read_string(std::string& out) {
  // A local cursor lets the compiler keep it in a register; p_ is brought up to date before
  // every call that reads or reports through it.
  const char* p = p_ + 1;  // past the opening quote
  const char* run = p;
  // A literal without escapes is appended at once. One with escapes is appended in pieces, and
  // its buffer then grows as reserve_wiping lets it: the string may be a credential, and growing
  // would otherwise release copies of its first pieces unwiped.
  bool escaped = false;
  for (;;) {
    p = skip_plain(p, end_, known_utf8_);
    if (p == end_) return fail_at(end_, kEofWhileParsingString);
    const unsigned char c = byte_at(p);
    if (c == '"') {
      if (escaped) reserve_wiping(out, static_cast<std::size_t>(p - run));
      out.append(run, static_cast<std::size_t>(p - run));
      p_ = p + 1;
      return true;
    }
    if (c == '\\') {
      escaped = true;
      // Room for the escape's character too, at most four bytes.
      reserve_wiping(out, static_cast<std::size_t>(p - run) + 4);
      out.append(run, static_cast<std::size_t>(p - run));
      p_ = p;
      if (!read_escape(out)) return false;
      p = p_;
      run = p;
      continue;
    }
    if (c < 0x20) return fail_at(p, kControlCharacter);

    // Strings must be valid UTF-8, so that every string a Value holds can be written out as it
    // is. A malformed sequence is refused at its first offending byte rather than replaced,
    // since a silent change to a name or a token would be worse than a clear fault.
    const Utf8Sequence sequence =
        utf8_sequence_at(std::string_view(p, static_cast<std::size_t>(end_ - p)));
    if (sequence.length == 0) {
      const char* bad = p + sequence.first_bad;
      if (bad == end_) return fail_at(end_, kEofWhileParsingString);
      return fail_at(bad, kInvalidCodePoint);
    }
    p += sequence.length;
  }
}

namespace {

// Appends to `out` (replacing what it held) the decoded text of `written`, the body of a string
// literal as the writer writes it, whose only escapes are the short ones and \u00xx.
void decode_written(std::string_view written, std::string& out) {
  out.clear();
  const char* p = written.data();
  const char* end = p + written.size();
  for (;;) {
    const auto* backslash =
        static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
    if (backslash == nullptr) break;
    out.append(p, backslash);
    char c = backslash[1];
    switch (c) {
      case 'b':
        c = '\b';
        break;
      case 'f':
        c = '\f';
        break;
      case 'n':
        c = '\n';
        break;
      case 'r':
        c = '\r';
        break;
      case 't':
        c = '\t';
        break;
      case 'u':
        c = static_cast<char>(hex_digit_value(backslash[4]) * 16 + hex_digit_value(backslash[5]));
        p = backslash + 6;
        out += c;
        continue;
      default:  // '"' and '\\' stand for themselves
        break;
    }
    out += c;
    p = backslash + 2;
  }
  out.append(p, end);
}

// Whether the \u escape whose 'u' is at `u` is already as the writer writes it: a control
// character without a short escape (all but \b \t \n \f \r), in lower-case hex. The usual
// escape of such a character, checked here without the general path's decoding.
bool is_written_control_escape(const char* u, const char* end) {
  if (end - u < 5 || u[1] != '0' || u[2] != '0' || (u[3] != '0' && u[3] != '1')) return false;
  const char last = u[4];
  int low = 0;
  if (is_ascii_digit(static_cast<unsigned char>(last))) {
    low = last - '0';
  } else if (last >= 'a' && last <= 'f') {
    low = last - 'a' + 10;
  } else {
    return false;
  }
  const int code = (u[3] - '0') * 16 + low;
  return code < '\b' || code == '\v' || code > '\r';
}

}  // namespace

bool Reader::copy_string(std::string& out) {
  bool escaped = false;
  return copy_literal(out, escaped);
}

bool Reader::copy_string(std::string& out, std::string& unescaped) {
  const std::size_t start = out.size();
  bool escaped = false;
  unescaped.clear();
  if (!copy_literal(out, escaped)) return false;
  if (escaped) {
    decode_written(std::string_view(out).substr(start + 1, out.size() - start - 2), unescaped);
  }
  return true;
}

bool Reader::copy_literal(std::string& out, bool& escaped) {
  return known_utf8_ ? copy_literal_as<true>(out, escaped) : copy_literal_as<false>(out, escaped);
}

template <bool kKnownUtf8>
bool Reader::copy_literal_as(std::string& out, bool& escaped) {
  // The literal goes out in runs of bytes whose written form is what was read, the opening quote
  // with the first run. Most escapes are written as they are read and leave the run going; the
  // others end it, and their written form follows it. Faults come in the order, and with the
  // columns, that read_string and read_escape give them.
  const char* p = p_ + 1;
  const char* run = p_;
  for (;;) {
    p = skip_plain_bytes<kKnownUtf8>(p, end_);
    if (p == end_) return fail_at(end_, kEofWhileParsingString);
    const unsigned char c = byte_at(p);
    if (c == '"') {
      out.append(run, static_cast<std::size_t>(p + 1 - run));
      p_ = p + 1;
      return true;
    }
    if (c == '\\') {
      escaped = true;
      const char* e = p + 1;
      if (e == end_) return fail_at(end_, kEofWhileParsingString);
      switch (*e) {
        case '"':
        case '\\':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          p = e + 1;  // written as it was read: the run goes on
          continue;
        case '/':  // written as the plain character
          out.append(run, p);
          out += '/';
          p = e + 1;
          run = p;
          continue;
        case 'u':
          if (is_written_control_escape(e, end_)) {
            p = e + 5;
            continue;
          }
          break;
        default:
          return fail_at(e, kInvalidEscape);
      }
      // Any other \u escape is written as the writer writes its character.
      char32_t code_point = 0;
      const char* next = read_unicode_escape(e + 1, code_point);
      if (next == nullptr) return false;
      if (code_point < 0x80) {
        const auto byte = static_cast<unsigned char>(code_point);
        const char letter = escape_letter(byte);
        out.append(run, p);
        if (letter == 0) {
          out += static_cast<char>(byte);
        } else if (letter == 'u') {
          const char text[] = {
              '\\', 'u', '0', '0', kLowerHexDigits[byte >> 4], kLowerHexDigits[byte & 0xF]};
          out.append(text, sizeof text);
        } else {
          const char text[] = {'\\', letter};
          out.append(text, sizeof text);
        }
      } else {
        out.append(run, p);
        append_utf8(code_point, out);
      }
      p = next;
      run = p;
      continue;
    }
    if (c < 0x20) return fail_at(p, kControlCharacter);
    const Utf8Sequence sequence =
        utf8_sequence_at(std::string_view(p, static_cast<std::size_t>(end_ - p)));
    if (sequence.length == 0) {
      const char* bad = p + sequence.first_bad;
      if (bad == end_) return fail_at(end_, kEofWhileParsingString);
      return fail_at(bad, kInvalidCodePoint);
    }
    p += sequence.length;
  }
}

// Reads the hex digits of a \u escape from `p` (just after the 'u'), and for a leading surrogate
// the escape of its trailing one, with read_escape's faults; returns the position after them, or
// null after recording a fault.
const char* Reader::read_unicode_escape(const char* p, char32_t& code_point) {
  unsigned unit = 0;
  p = read_hex4_at(p, unit);
  if (p == nullptr) return nullptr;
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    fail_at(p - 1, kInvalidCodePoint);
    return nullptr;
  }
  code_point = unit;
  if (unit < 0xD800 || unit > 0xDBFF) return p;
  for (const char expected : {'\\', 'u'}) {
    if (p == end_) {
      fail_at(end_, kEofWhileParsingString);
      return nullptr;
    }
    if (*p != expected) {
      fail_at(p, kLoneLeadingSurrogate);
      return nullptr;
    }
    ++p;
  }
  unsigned trail = 0;
  p = read_hex4_at(p, trail);
  if (p == nullptr) return nullptr;
  if (trail < 0xDC00 || trail > 0xDFFF) {
    fail_at(p - 1, kLoneLeadingSurrogate);
    return nullptr;
  }
  code_point = 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00);
  return p;
}

// read_hex4 on a cursor of the caller's: the position after the digits, or null after a fault.
const char* Reader::read_hex4_at(const char* p, unsigned& code) {
  code = 0;
  for (int i = 0; i < 4; ++i, ++p) {
    if (p == end_) {
      fail_at(end_, kEofWhileParsingString);
      return nullptr;
    }
    const int digit = hex_digit_value(*p);
    if (digit < 0) {
      fail_at(p, kUnexpectedEndOfHexEscape);
      return nullptr;
    }
    code = code * 16 + static_cast<unsigned>(digit);
  }
  return p;
}

bool Reader::copy_number(std::string& out) {
  // The grammar is read_number's (scan_number), with the same faults at the same bytes. An
  // integer that fits 64 bits is copied as it is; any other number is written as the double it
  // reads as, from the text's own digits when there are few enough to be that double's
  // shortest (copied as they are when already laid out as the writer would), else by converting
  // it and finding its shortest digits.
  NumberText number{};
  if (!scan_number(number)) return false;
  const auto& [start, whole, whole_end, fraction, fraction_end, exponent, negative, integer,
               has_exponent] = number;
  if (integer) {
    if (*whole == '0') {
      out += '0';  // "-0" too: it reads as the integer 0
      return true;
    }
    if (integer_fits(whole, whole_end, negative)) {
      out.append(start, static_cast<std::size_t>(p_ - start));
      return true;
    }
  }

  char text[kDoubleFormSize];
  // Sixteen digits or more, the first and last not zero, are too many at once: most doubles'
  // texts, which are not worth counting.
  const auto digits = (whole_end - whole) + (fraction_end - fraction);
  const char last_digit = fraction_end != fraction ? fraction_end[-1] : whole_end[-1];
  SignificantDigits significant;
  if ((digits <= kExactDigits || *whole == '0' || last_digit == '0') &&
      significant_digits(whole, whole_end, fraction, fraction_end, significant)) {
    if (significant.significand == 0) {
      out.append(negative ? "-0.0" : "0.0");
      return true;
    }
    const std::int64_t last_place = significant.last_place + exponent;
    const std::int64_t first_place = last_place + significant.count - 1;
    if (first_place >= kExactFirstPlaceMin && first_place <= kExactFirstPlaceMax) {
      // Text without exponent whose fraction ends in a digit that is not zero, or is just "0"
      // after a whole number, is laid out as the writer would where it writes plain decimals.
      if (!has_exponent && fraction != fraction_end && first_place >= -5 && first_place <= 15 &&
          (last_digit != '0' || fraction_end - fraction == 1)) {
        out.append(start, static_cast<std::size_t>(p_ - start));
        return true;
      }
      const char* const end =
          write_decimal_form(negative, significant.significand, static_cast<int>(last_place), text);
      out.append(text, static_cast<std::size_t>(end - text));
      return true;
    }
  }

  double value = 0;
  if (!to_double(number, value)) return false;
  out.append(text, static_cast<std::size_t>(write_shortest_form(value, text) - text));
  return true;
}

bool Reader::read_escape(std::string& out) {
  const char* e = p_ + 1;  // p_ is at the backslash
  if (e == end_) return fail_at(end_, kEofWhileParsingString);
  char plain = 0;
  switch (*e) {
    case '"':
      plain = '"';
      break;
    case '\\':
      plain = '\\';
      break;
    case '/':
      plain = '/';
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      break;
    default:
      return fail_at(e, kInvalidEscape);
  }
  p_ = e + 1;
  if (*e != 'u') {
    out += plain;
    return true;
  }

  unsigned unit = 0;
  if (!read_hex4(unit)) return false;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return fail_at(p_ - 1, kInvalidCodePoint);
  std::uint32_t code_point = unit;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    // A leading surrogate names a character only together with a trailing one in the very next
    // escape; the fault is certain at the first byte that rules that out.
    if (p_ == end_) return fail_at(end_, kEofWhileParsingString);
    if (*p_ != '\\') return fail_at(p_, kLoneLeadingSurrogate);
    ++p_;
    if (p_ == end_) return fail_at(end_, kEofWhileParsingString);
    if (*p_ != 'u') return fail_at(p_, kLoneLeadingSurrogate);
    ++p_;
    unsigned trail = 0;
    if (!read_hex4(trail)) return false;
    if (trail < 0xDC00 || trail > 0xDFFF) return fail_at(p_ - 1, kLoneLeadingSurrogate);
    code_point = 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00);
  }
  append_utf8(code_point, out);
  return true;
}

bool Reader::read_hex4(unsigned& code) {
  code = 0;
  for (int i = 0; i < 4; ++i, ++p_) {
    if (p_ == end_) return fail_at(end_, kEofWhileParsingString);
    const int digit = hex_digit_value(*p_);
    if (digit < 0) return fail_at(p_, kUnexpectedEndOfHexEscape);
    code = code * 16 + static_cast<unsigned>(digit);
  }
  return true;
}

bool Reader::enter(int depth) {
  if (depth > kMaxDepth) return fail_at_next(kRecursionLimitExceeded);
  ++p_;
  return true;
}

Reader::Next Reader::next_element(bool first) {
  int c = peek();
  if (c == ']') {
    ++p_;
    return Next::kClose;
  }
  if (c == kEnd) {
    fail_at_next(kEofWhileParsingList);
    return Next::kFault;
  }
  if (first) return Next::kItem;
  if (c != ',') {
    fail_at_next(kExpectedListCommaOrEnd);
    return Next::kFault;
  }
  ++p_;
  c = peek();
  if (c == ']') {
    fail_at_next(kTrailingComma);
    return Next::kFault;
  }
  // Whatever else follows is read as the element, which reports a missing one.
  return Next::kItem;
}

Reader::Next Reader::next_member(bool first) {
  int c = peek();
  if (c == '}') {
    ++p_;
    return Next::kClose;
  }
  if (c == kEnd) {
    fail_at_next(kEofWhileParsingObject);
    return Next::kFault;
  }
  if (!first) {
    if (c != ',') {
      fail_at_next(kExpectedObjectCommaOrEnd);
      return Next::kFault;
    }
    ++p_;
    c = peek();
    if (c == '}') {
      fail_at_next(kTrailingComma);
      return Next::kFault;
    }
    if (c == kEnd) {
      fail_at_next(kEofWhileParsingValue);
      return Next::kFault;
    }
  }
  if (c != '"') {
    fail_at_next(kKeyMustBeString);
    return Next::kFault;
  }
  return Next::kItem;
}

bool Reader::read_colon() {
  const int c = peek();
  if (c == ':') {
    ++p_;
    return true;
  }
  return fail_at_next(c == kEnd ? kEofWhileParsingObject : kExpectedColon);
}

bool Reader::read_end() { return peek() == kEnd || fail_at_next(kTrailingCharacters); }

bool Reader::read_array(Value& out, int depth) {
  if (!enter(depth)) return false;
  Array& elements = out.data_.emplace<Array>();
  for (bool first = true;; first = false) {
    const Next next = next_element(first);
    if (next == Next::kClose) return true;
    if (next == Next::kFault) return false;
    if (first) elements.reserve(kInitialCapacity);
    // Only this array's own vector grows here, and not while the element is being read.
    if (!read_value(elements.emplace_back(), depth + 1)) return false;
  }
}

bool Reader::read_object(Value& out, int depth) {
  if (!enter(depth)) return false;
  // Members gather in a buffer kept for this nesting level, reused by every object read at that
  // level, and move into an exactly sized vector when the object closes; growing each object's
  // own vector from empty cost several allocations and moves per object. Nested objects use
  // the buffers of deeper levels, so the slot being read stays in place; the list of buffers may
  // grow meanwhile, which moves the buffers but not their elements.
  const auto level = static_cast<std::size_t>(depth);
  if (member_buffers_.size() <= level) {
    if (member_buffers_.empty()) member_buffers_.reserve(kInitialLevels);
    member_buffers_.resize(level + 1);
  }
  if (member_buffers_[level].capacity() == 0) member_buffers_[level].reserve(kInitialMembers);
  std::size_t count = 0;
  for (bool first = true;; first = false) {
    const Next next = next_member(first);
    if (next == Next::kClose) break;
    if (next == Next::kFault) return false;
    std::vector<Object::Member>& buffer = member_buffers_[level];
    if (count == buffer.size()) buffer.emplace_back();
    Object::Member& member = buffer[count];
    member.first.clear();
    member.second = Value();
    if (!read_string(member.first) || !read_colon() || !read_value(member.second, depth + 1)) {
      return false;
    }
    ++count;
  }
  Object& object = out.data_.emplace<Object>();
  object.adopt_members(member_buffers_[level].data(), count);
  return true;
}

}  // namespace tamrix::json
