// Tests of Reader::copy_string against the path it replaces: read_string, then write_string.
#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "json/reader.h"
#include "json/writer.h"

namespace tamrix::json {
namespace {

// What one way of reading a literal gives: the written text (or the fault and its column), the
// decoded text where the reader gives it, and where the reader stopped.
struct Outcome {
  std::string text;
  std::string decoded;
  std::string rest;

  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& outcome) {
  return os << "text: " << outcome.text << " | decoded: " << outcome.decoded
            << " | rest: " << outcome.rest;
}

// The rest of the text after a successful read: what the next read sees.
std::string rest_of(Reader& reader) {
  if (reader.peek() == Reader::kEnd) return "(end)";
  if (!reader.read_end()) return reader.take_error().to_string();
  return "";
}

Outcome through_read_string(std::string_view literal, Reader::Utf8 utf8) {
  Reader reader(literal, utf8);
  EXPECT_EQ(reader.peek(), '"');
  std::string decoded;
  if (!reader.read_string(decoded)) return {reader.take_error().to_string(), "", ""};
  Outcome outcome;
  write_string(decoded, outcome.text);
  outcome.decoded = decoded;
  outcome.rest = rest_of(reader);
  return outcome;
}

Outcome through_copy_string(std::string_view literal, Reader::Utf8 utf8) {
  Reader reader(literal, utf8);
  EXPECT_EQ(reader.peek(), '"');
  // Text already in the output stays in front of the copy.
  std::string out = "[";
  if (!reader.copy_string(out)) return {reader.take_error().to_string(), "", ""};
  EXPECT_EQ(out[0], '[');
  Outcome outcome;
  outcome.text = out.substr(1);
  // copy_string does not decode; the written text's own decoding stands in for it.
  Reader again(outcome.text);
  EXPECT_TRUE(again.read_string(outcome.decoded)) << outcome.text;
  outcome.rest = rest_of(reader);
  return outcome;
}

// The form that also decodes, as member names use it: `unescaped` holds the decoded text of a
// literal with escapes and is left empty for one without, whose written text is the decoded one.
Outcome through_copy_string_decoding(std::string_view literal, Reader::Utf8 utf8) {
  Reader reader(literal, utf8);
  EXPECT_EQ(reader.peek(), '"');
  std::string out = "{";
  std::string unescaped = "stale";
  if (!reader.copy_string(out, unescaped)) return {reader.take_error().to_string(), "", ""};
  Outcome outcome;
  outcome.text = out.substr(1);
  const bool decoded_aside = !unescaped.empty();
  outcome.decoded = decoded_aside ? unescaped : outcome.text.substr(1, outcome.text.size() - 2);
  if (decoded_aside) {
    EXPECT_NE(literal.find('\\'), std::string_view::npos) << literal;
  }
  outcome.rest = rest_of(reader);
  return outcome;
}

// Compares the three ways on `literal` (any text starting with '"'), checked for UTF-8 and, when
// it is valid, also taken as valid.
void expect_same(std::string_view literal) {
  for (const Reader::Utf8 utf8 : {Reader::Utf8::kCheck, Reader::Utf8::kKnownValid}) {
    if (utf8 == Reader::Utf8::kKnownValid && !is_valid_utf8(literal)) continue;
    const Outcome expected = through_read_string(literal, utf8);
    const bool known = utf8 == Reader::Utf8::kKnownValid;
    EXPECT_EQ(through_copy_string(literal, utf8), expected)
        << "literal: " << literal << (known ? " (known valid)" : "");
    EXPECT_EQ(through_copy_string_decoding(literal, utf8), expected)
        << "literal: " << literal << (known ? " (known valid)" : "");
  }
}

// Every prefix of `literal`: each truncation must fail with the same fault and column.
void expect_same_prefixes(std::string_view literal) {
  for (std::size_t size = 1; size <= literal.size(); ++size) expect_same(literal.substr(0, size));
}

// The text of the parts, one after the other.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

std::string hex4(unsigned unit, std::string_view digits) {
  std::string text = "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) text += digits[(unit >> shift) & 0xF];
  return text;
}

// The pieces literals are made of: plain text (ASCII and multi-byte UTF-8), every escape, every
// ASCII code unit as \u00XX in both hex cases, other code points, surrogate pairs, and faults:
// lone surrogates, bad escapes and hex digits, control characters, invalid UTF-8.
std::vector<std::string> pieces() {
  std::vector<std::string> pieces = {
      "a",
      "plain text longer than a word",
      "\xC3\xA9",
      "\xE6\x97\xA5\xE6\x9C\xAC",
      "\xF0\x9F\x98\x80",
      "\xE2\x80\xA8",
      "\x7F",
      R"(\")",
      R"(\\)",
      R"(\/)",
      R"(\b)",
      R"(\f)",
      R"(\n)",
      R"(\r)",
      R"(\t)",
      R"(\ud83d\ude00)",
      R"(\uD83D\uDE00)",
      R"(\uDBFF\uDFFF)",
      R"(\ud800\udc00)",
      R"(\u0080)",
      R"(\u07FF)",
      R"(\u0800)",
      R"(\u2028)",
      R"(\uFFFF)",
      R"(\uFeFf)",
      // Faults.
      R"(\ud800)",
      R"(\ud800x)",
      R"(\ud800\n)",
      R"(\ud800\u0041)",
      R"(\ud800\ud800)",
      R"(\udc00)",
      R"(\uDFFF)",
      R"(\x)",
      R"(\U0041)",
      R"(\')",
      R"(\u12G4)",
      R"(\u 123)",
      R"(\u00)",
      "\x01",
      "\x1F",
      "\t",
      "\xC3",
      "\xFF",
      "\x80",
      "\xED\xA0\x80",
      "\xE6\x97",
      "\xF4\x90\x80\x80",
  };
  for (unsigned unit = 0; unit < 0x80; ++unit) {
    pieces.push_back(hex4(unit, kLowerHexDigits));
    if (hex4(unit, kUpperHexDigits) != pieces.back()) pieces.push_back(hex4(unit, kUpperHexDigits));
  }
  return pieces;
}

TEST(JsonCopyString, EachPieceAloneAndAmidText) {
  for (const std::string& piece : pieces()) {
    for (const char* before : {"", "x", "long text before it "}) {
      for (const char* after : {"", "y", " and long text after it"}) {
        expect_same(joined({"\"", before, piece, after, "\""}));
        expect_same(joined({"\"", before, piece, after, "\" , 1"}));
      }
    }
  }
}

TEST(JsonCopyString, PiecesSideBySide) {
  const std::vector<std::string> all = pieces();
  for (const std::string& first : all) {
    for (const std::string& second : all) {
      expect_same(joined({"\"", first, second, "\""}));
      expect_same(joined({"\"x", first, second, "\xC3\xA9\""}));
    }
  }
}

TEST(JsonCopyString, EveryTruncation) {
  for (const std::string& piece : pieces()) {
    expect_same_prefixes(joined({"\"", piece, "\""}));
    expect_same_prefixes(joined({"\"ab\xC3\xA9", piece, "\\t", piece, "\""}));
  }
  expect_same_prefixes(R"("a\tb\\c\u0001d tail")");
  expect_same_prefixes(R"("\ud83d\ude00\u00E9\/\u001F\"")");
}

// Longer random strings of pieces, so that escapes fall at every offset within a word.
TEST(JsonCopyString, RandomStringsOfPieces) {
  const std::vector<std::string> all = pieces();
  std::mt19937 random(16);
  std::uniform_int_distribution<std::size_t> pick(0, all.size() - 1);
  std::uniform_int_distribution<int> count(1, 12);
  for (int i = 0; i < 20000; ++i) {
    std::string literal = "\"";
    for (int n = count(random); n > 0; --n) literal += all[pick(random)];
    literal += '"';
    expect_same(literal);
  }
}

}  // namespace
}  // namespace tamrix::json
