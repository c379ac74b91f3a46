// json::Reader: reads one JSON text piece by piece, for decoders that check a document's shape
// while they read it and must report the first fault in reading order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/parse_error.h"
#include "json/value.h"

namespace tamrix::json {

// The deepest nesting of arrays and objects accepted; the outermost value is level 1.
inline constexpr int kMaxDepth = 127;

// A cursor over one JSON text. Every read either succeeds or records a fault (its description
// and column, as ParseError) and returns false; after a fault only take_error() is meaningful.
// The text must outlive the reader. A reader is used by one thread at a time.
//
// Columns count bytes from 1. A fault is placed at the byte that made it certain: the byte just
// examined, or, for faults about a whole value (a number out of range, a type a caller rejects),
// the value's last byte. When the text ends too early, the column is that of its last byte.
class Reader {
 public:
  // What peek() returns when only whitespace is left.
  static constexpr int kEnd = -1;

  // What follows inside an array or object.
  enum class Next {
    kItem,   // an element (or a member, whose name's '"' is next) is due
    kClose,  // the closing bracket was consumed
    kFault,  // a fault was recorded
  };

  // Whether the reader must check that strings are UTF-8, or may take the caller's word that the
  // whole text is valid UTF-8 (no fault can then arise from it, and strings read faster).
  enum class Utf8 { kCheck, kKnownValid };

  explicit Reader(std::string_view text, Utf8 utf8 = Utf8::kCheck)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        known_utf8_(utf8 == Utf8::kKnownValid) {}

  // Skips whitespace and returns the next byte, as unsigned char, without consuming it; kEnd when
  // the text is used up.
  int peek();
  // Consumes the byte that peek() has just returned.
  void consume() { ++p_; }

  // Reads one value (after optional whitespace) into `out`. Arrays and objects it opens are at
  // nesting level `depth`, so the outermost value of a text is read with depth 1.
  bool read_value(Value& out, int depth);
  // Reads a string literal and appends its text to `out`; peek() must have returned '"'.
  bool read_string(std::string& out);
  // Reads a string literal and appends it to `out` as the writer writes its text, quotes
  // included, in one pass: plain text is copied as it is and each escape is written at once in
  // the writer's form. Faults and columns are those of read_string. peek() must have returned
  // '"'.
  bool copy_string(std::string& out);
  // As copy_string(out), and for a literal with escapes also puts its decoded text, never empty,
  // in `unescaped` (replacing what it held); for a literal without escapes `unescaped` is left
  // empty, since its text in `out` is already the decoded one.
  bool copy_string(std::string& out, std::string& unescaped);
  // Reads a number and appends it to `out` as the writer writes the value read_value would give
  // ("-0" as "0", "1.50" as "1.5", "1e5" as "100000.0"), faults and columns included. Integers
  // that fit 64 bits, and short fractions already in that form, are copied as they are; no
  // Value is made.
  bool copy_number(std::string& out);

  // Consumes the '[' or '{' that peek() has just returned, opening nesting level `depth`.
  bool enter(int depth);
  // Inside an array, just after '[' (first) or after an element: consumes the ',' or ']'.
  Next next_element(bool first);
  // Inside an object, just after '{' (first) or after a member's value: consumes ',' or '}'.
  Next next_member(bool first);
  // Consumes the ':' after a member name.
  bool read_colon();
  // Checks that only whitespace remains.
  bool read_end();

  // Record a fault and return false: at the byte peek() has just returned (the last byte when
  // the text is used up), or at the last byte consumed.
  bool fail_at_next(std::string_view description);
  bool fail_at_last(std::string_view description);

  ParseError take_error() { return std::move(error_); }

 private:
  bool read_array(Value& out, int depth);
  bool read_object(Value& out, int depth);
  bool read_literal(std::string_view literal);
  // A number's text, split as the grammar reads it: its sign, the digits of its whole part and of
  // its fraction (an empty range when it has none), and its exponent, read up to a cap far
  // beyond the double range; `integer` when it has neither fraction nor exponent.
  struct NumberText {
    const char* start;
    const char* whole;
    const char* whole_end;
    const char* fraction;
    const char* fraction_end;
    std::int64_t exponent;
    bool negative;
    bool integer;
    bool has_exponent;
  };

  bool read_number(Value& out);
  // Reads a number's text up to its end (p_ then points past it), with the grammar's faults.
  bool scan_number(NumberText& number);
  // The double that `number`, just scanned, reads as; refuses one beyond the double range.
  bool to_double(const NumberText& number, double& value);
  bool read_escape(std::string& out);
  bool read_hex4(unsigned& code);
  bool copy_literal(std::string& out, bool& escaped);
  template <bool kKnownUtf8>
  bool copy_literal_as(std::string& out, bool& escaped);
  const char* read_unicode_escape(const char* p, char32_t& code_point);
  const char* read_hex4_at(const char* p, unsigned& code);
  bool fail_at(const char* at, std::string_view description);

  const char* begin_;
  const char* p_;
  const char* end_;
  bool known_utf8_;
  ParseError error_;
  // Per nesting level, the members of the object being read at that level.
  std::vector<std::vector<Object::Member>> member_buffers_;
};

}  // namespace tamrix::json
