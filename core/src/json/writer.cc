// The compact JSON writer.
#include "json/writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "base/ascii.h"
#include "base/word_scan.h"
#include "json/double_form.h"

namespace tamrix::json {

namespace {

// For each byte, the letter of its short escape, 'u' for the \u00XX form, or 0 when the byte is
// written as it is (non-ASCII bytes, "/" and U+007F included).
constexpr std::array<char, 256> make_escapes() {
  // Turns a Value into compact JSON by appending to the caller's string in a single pass. write
  // chooses the form by kind and recurses through write_array and write_object, so stack use grows
  // with nesting depth. String values and member names share write_string, which copies stretches
  // of plain bytes whole and replaces the others by table lookup. written_size_bound walks the
  // same tree separately, so a longer form in write needs a larger allowance there.
  std::array<char, 256> escapes{};
  for (int c = 0; c < 0x20; ++c) escapes[static_cast<std::size_t>(c)] = 'u';
  escapes['\b'] = 'b';
  escapes['\t'] = 't';
  escapes['\n'] = 'n';
  escapes['\f'] = 'f';
  escapes['\r'] = 'r';
  escapes['"'] = '"';
  escapes['\\'] = '\\';
  return escapes;
}

constexpr std::array<char, 256> kEscapes = make_escapes();

// Non-zero when one of the eight bytes in `x` needs an escape; a false flag can only follow a
// true one (base/word_scan.h).
std::uint64_t needs_escape_in_word(std::uint64_t x) {
  // These three tests must cover every non-zero entry of kEscapes: write_string skips eight bytes
  // at once when none is flagged, so an escape present only in the table would be missed.
  return word_scan::equal_to(x, '"') | word_scan::equal_to(x, '\\') | word_scan::below(x, 0x20);
}

char escape_of(char c) { return kEscapes[static_cast<unsigned char>(c)]; }

void write_array(const Array& array, std::string& out) {
  out += '[';
  bool first = true;
  for (const Value& element : array) {
    if (!first) out += ',';
    first = false;
    write(element, out);
  }
  out += ']';
}

void write_object(const Object& object, std::string& out) {
  out += '{';
  bool first = true;
  // Members come out in the Object's own iteration order; nothing is sorted here.
  for (const auto& [name, value] : object) {
    if (!first) out += ',';
    first = false;
    write_string(name, out);
    out += ':';
    write(value, out);
  }
  out += '}';
}

template <typename Integer>
void write_integer(Integer i, std::string& out) {
  // The longest results, 18446744073709551615 and -9223372036854775808, take 20 characters each,
  // so to_chars cannot run out of room and its error code is not read.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, i);
  out.append(digits, result.ptr);
}

}  // namespace

char escape_letter(unsigned char c) { return kEscapes[c]; }

void write_string(std::string_view s, std::string& out) {
  out += '"';
  const char* p = s.data();
  const char* end = p + s.size();
  // Start of the bytes scanned but not yet appended; everything before it is already in `out`.
  const char* run = p;
  for (;;) {
    while (end - p >= 8) {
      const std::uint64_t flagged = needs_escape_in_word(word_scan::load(p));
      if (flagged != 0) {
        // Without an exact position, p stays at the start of the word and the byte loop below
        // finds the escape, at most seven steps on.
        if constexpr (word_scan::kFirstFlaggedIsExact) {
          p += word_scan::first_flagged(flagged);
        }
        break;
      }
      p += 8;
    }
    while (p != end && escape_of(*p) == 0) ++p;
    if (p == end) break;
    out.append(run, p);
    const char escape = escape_of(*p);
    if (escape == 'u') {
      const auto c = static_cast<unsigned char>(*p);
      const char text[] = {'\\', 'u', '0', '0', kLowerHexDigits[c >> 4], kLowerHexDigits[c & 0xF]};
      out.append(text, sizeof text);
    } else {
      const char text[] = {'\\', escape};
      out.append(text, sizeof text);
    }
    run = ++p;
  }
  out.append(run, end);
  out += '"';
}

void write_double(double d, std::string& out) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char text[kDoubleFormSize];
  out.append(text, static_cast<std::size_t>(write_shortest_form(d, text) - text));
}

void write(const Value& value, std::string& out) {
  switch (value.kind()) {
    case Kind::kNull:
      out += "null";
      return;
    case Kind::kBool:
      out += value.as_bool() ? "true" : "false";
      return;
    case Kind::kUnsigned:
      write_integer(value.as_unsigned(), out);
      return;
    case Kind::kSigned:
      write_integer(value.as_signed(), out);
      return;
    case Kind::kDouble:
      write_double(value.as_double(), out);
      return;
    case Kind::kString:
      write_string(value.as_string(), out);
      return;
    case Kind::kArray:
      write_array(value.as_array(), out);
      return;
    case Kind::kObject:
      write_object(value.as_object(), out);
      return;
  }
}

std::size_t written_size_bound(const Value& value) {
  // Twenty digits and a sign hold every 64-bit integer; a double is at most 24 characters.
  constexpr std::size_t kNumber = 32;
  // The longest escape, "\u001f", takes six bytes for one.
  constexpr std::size_t kPerByte = 6;
  switch (value.kind()) {
    case Kind::kNull:
    case Kind::kBool:
      return 5;
    case Kind::kUnsigned:
    case Kind::kSigned:
    case Kind::kDouble:
      return kNumber;
    case Kind::kString:
      // Forty control bytes give 2 + 6 * 40 = 242, which is exactly what write_string produces for
      // them.
      return 2 + kPerByte * value.as_string().size();
    case Kind::kArray: {
      std::size_t size = 2;
      for (const Value& element : value.as_array()) size += 1 + written_size_bound(element);
      return size;
    }
    case Kind::kObject: {
      std::size_t size = 2;
      for (const auto& [name, member] : value.as_object()) {
        // The 4 covers the name's two quotes, the colon and a comma, counted for the last member
        // too.
        size += 4 + kPerByte * name.size() + written_size_bound(member);
      }
      return size;
    }
  }
  return 0;
}

std::string to_string(const Value& value) {
  std::string out;
  write(value, out);
  return out;
}

}  // namespace tamrix::json
