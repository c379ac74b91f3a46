// Tests of domain_to_ascii: ASCII domains, UTS #46 through ICU, and ICU loaded only when needed.
#include "url/idna.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "url/icu_library.h"

namespace tamrix::url {
namespace {

// Tests domain_to_ascii on its two paths. ASCII domains are lower-cased and screened for forbidden
// code points without ICU, while non-ASCII ones are converted by ICU with its complaints about
// hyphens, lengths and empty labels disregarded. Both tables use this row type and name the row in
// each failure message. The load test looks at the process itself, so it depends on what other
// tests in the same run have already loaded.
struct DomainCase {
  const char* name;
  const char* input;
  const char* expected;  // nullptr: kInvalidDomain
};

TEST(DomainToAscii, LowerCasesAsciiDomainsWithoutValidatingThem) {
  const DomainCase cases[] = {
      {"upper case", "EXAMPLE.COM", "example.com"},
      {"trailing dot", "example.com.", "example.com."},
      {"empty labels", "a..b", "a..b"},
      {"hyphens", "-x.ab--c.y-", "-x.ab--c.y-"},
      {"underscore and equals", "a_b=c", "a_b=c"},
      // Browsers keep ASCII labels that are not valid Punycode rather than break such sites.
      {"invalid punycode", "xn--a", "xn--a"},
      {"punycode of a mapped code point", "xn--8i7caa", "xn--8i7caa"},
      {"bare prefix", "XN--", "xn--"},
      {"long label", "x01234567890123456789012345678901234567890123456789012345678901x",
       "x01234567890123456789012345678901234567890123456789012345678901x"},
      {"forbidden caret", "a^b", nullptr},
      {"forbidden percent", "a%b", nullptr},
      {"forbidden control",
       "\x1F"
       "a",
       nullptr},
      {"forbidden delete", "a\x7F", nullptr},
      {"empty", "", nullptr},
  };
  for (const DomainCase& c : cases) {
    const Result<std::string, ParseFailure> result = domain_to_ascii(c.input);
    // Checked before the comparison below, because comparing a std::string with a null pointer is
    // undefined.
    if (c.expected == nullptr) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), ParseFailure::kInvalidDomain) << c.name;
    } else {
      ASSERT_TRUE(result.has_value()) << c.name;
      EXPECT_EQ(*result, c.expected) << c.name;
    }
  }
}

TEST(DomainToAscii, RunsNonAsciiDomainsThroughUts46Leniently) {
  // One non-ASCII code point sends the whole domain through ICU, so "xn--a", kept in the ASCII
  // table, is refused beside a sharp s. A lone soft hyphen maps to nothing and fails as an empty
  // result. Literals are split after some escapes because a following letter such as "b" or "c"
  // would be read as another hex digit.
  const DomainCase cases[] = {
      {"umlaut",
       "b\xC3\xBC"
       "cher.example",
       "xn--bcher-kva.example"},
      {"upper-case umlaut",
       "B\xC3\x9C"
       "CHER.de",
       "xn--bcher-kva.de"},
      {"sharp s is not mapped to ss", "fa\xC3\x9F.de", "xn--fa-hia.de"},
      {"full-width letters and ideographic full stop", "\xEF\xBC\xA1\xE3\x80\x82\xEF\xBC\xA2",
       "a.b"},
      {"soft hyphen is ignored",
       "a\xC2\xAD"
       "b.example",
       "ab.example"},
      {"hyphen in third and fourth place", "a\xE2\x80\xA0--", "xn--a---kp0a"},
      {"leading hyphen", "-\xE2\x80\xA0", "xn----xhn"},
      {"empty label", "x..\xC3\x9F", "x..xn--zca"},
      {"trailing dot", "\xC3\x9F.", "xn--zca."},
      {"label over 63 bytes",
       "x01234567890123456789012345678901234567890123456789012345678901\xE2\x80\xA0",
       "xn--x01234567890123456789012345678901234567890123456789012345678901-6963b"},
      {"zero width joiner outside its context", "\xE2\x80\x8D.example", nullptr},
      {"bidi rule broken",
       "\xD9\x8A"
       "a",
       nullptr},
      {"invalid punycode beside non-ascii", "xn--a.\xC3\x9F", nullptr},
      {"non-ascii in a punycode label", "xn--te\xC5\xA1la", nullptr},
      {"replacement character", "\xEF\xBF\xBD.com", nullptr},
      {"only ignored code points", "\xC2\xAD", nullptr},
      {"ill-formed utf-8",
       "a\xFF"
       "b\xC3\xBC",
       nullptr},
      // U+2A74 maps to "::=", and ":" may not appear in a domain.
      {"maps to a forbidden code point", "a\xE2\xA9\xB4", nullptr},
      {"no-break space maps to space", "www\xC2\xA0.example", nullptr},
  };
  for (const DomainCase& c : cases) {
    const Result<std::string, ParseFailure> result = domain_to_ascii(c.input);
    if (c.expected == nullptr) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), ParseFailure::kInvalidDomain) << c.name;
    } else {
      // The streamed text is evaluated only when the assertion fails, so error() is read only from
      // a failed result.
      ASSERT_TRUE(result.has_value()) << c.name << ": " << describe(result.error());
      EXPECT_EQ(*result, c.expected) << c.name;
    }
  }
}

// Whether ICU's common library is in this process, without loading it.
bool icu_loaded() {
  // RTLD_NOLOAD gives a handle only if the library is already loaded, but that handle still counts
  // as a reference, so it is closed again below.
  void* handle = ::dlopen(icu_library_file(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

TEST(DomainToAscii, LoadsIcuForTheFirstNonAsciiDomainOnly) {
  // ICU never leaves a process once loaded, so this holds only for a fresh one.
  if (icu_loaded()) GTEST_SKIP() << "ICU was loaded by an earlier test; run this test alone";
  // The ASCII domain has to come first: once a non-ASCII domain has loaded ICU, the check that it
  // is absent could no longer hold.
  const Result<std::string, ParseFailure> ascii = domain_to_ascii("Account.Example");
  ASSERT_TRUE(ascii.has_value());
  EXPECT_EQ(*ascii, "account.example");
  EXPECT_FALSE(icu_loaded());

  const Result<std::string, ParseFailure> unicode = domain_to_ascii(
      "b\xC3\xBC"
      "cher.example");
  ASSERT_TRUE(unicode.has_value());
  EXPECT_EQ(*unicode, "xn--bcher-kva.example");
  // Still true after the conversion has returned, because load_icu_idna keeps the library loaded
  // once its functions are resolved.
  EXPECT_TRUE(icu_loaded());
}

// Calls load_icu_idna directly because icu_idna() takes no file name and keeps its first result
// for the whole process.
TEST(IcuIdna, AMissingLibraryIsAnAnswerNotACrash) {
  EXPECT_FALSE(load_icu_idna("libtamrix-missing-icuuc.so.72").has_value());
}

}  // namespace
}  // namespace tamrix::url
