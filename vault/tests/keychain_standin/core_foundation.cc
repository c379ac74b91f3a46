// The CoreFoundation stand-in: strings, arrays and dictionaries with reference counts.
#include <CoreFoundation/CoreFoundation.h>

#include <string>

#include "registry.h"
#include "utf8.h"

// Each create function checks its arguments, builds an object and passes it to the registry's
// adopt, which returns a handle with one reference that the caller must release. The readers turn
// a handle back into an object with find, which gives null for a released handle or one of another
// type, so such a call is recorded as misuse instead of touching freed memory. The callback
// structs exist to have an address: creation compares the pointers and never reads the contents.
struct TamrixStandinArrayCallBacks {
  int unused;
};
struct TamrixStandinKeyCallBacks {
  int unused;
};
struct TamrixStandinValueCallBacks {
  int unused;
};

using tamrix::vault::standin::adopt;
using tamrix::vault::standin::Array;
using tamrix::vault::standin::Dictionary;
using tamrix::vault::standin::find;
using tamrix::vault::standin::misuse;
using tamrix::vault::standin::String;

extern "C" {

const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFArrayCallBacks kCFTypeArrayCallBacks = {0};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};

CFTypeRef CFRetain(CFTypeRef object) {
  tamrix::vault::standin::retain(object);
  return object;
}

void CFRelease(CFTypeRef object) { tamrix::vault::standin::release(object); }

CFStringRef CFStringCreateWithBytes(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length,
                                    CFStringEncoding encoding, Boolean is_external_representation) {
  // Arguments outside the supported set count as misuse, while an unknown encoding or invalid
  // UTF-8 below gives a plain null, since a caller may meet bad text in normal use and has to
  // handle it.
  if (allocator != kCFAllocatorDefault || length < 0 || is_external_representation) {
    misuse("CFStringCreateWithBytes with arguments the stand-in does not know");
    return nullptr;
  }
  if (encoding != kCFStringEncodingUTF8) return nullptr;
  std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  if (!tamrix::vault::is_valid_utf8(text)) return nullptr;
  return static_cast<CFStringRef>(adopt(std::make_unique<String>(std::move(text))));
}

CFIndex CFStringGetLength(CFStringRef text) {
  const String* string = find<String>(text);
  if (string == nullptr) {
    misuse("CFStringGetLength of something that is not a live string");
    return 0;
  }
  // Continuation bytes (10xxxxxx) add nothing, so the two bytes C3 A9 count as 1 unit and the four
  // bytes F0 9F 98 80 as 2. The text was checked as UTF-8 on creation, which this count relies on.
  CFIndex units = 0;
  for (char c : string->text) {
    auto byte = static_cast<unsigned char>(c);
    // A lead byte starts one UTF-16 unit, or two for a four-byte sequence (a surrogate pair).
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
  if (encoding != kCFStringEncodingUTF8) return 0;
  // Three bytes per UTF-16 unit is the worst case: a four-byte sequence takes two units, so 4
  // bytes against 6 allowed. The terminating NUL is not included; a caller must add one for
  // CFStringGetCString.
  return length * 3;
}

Boolean CFStringGetCString(CFStringRef text, char* buffer, CFIndex size,
                           CFStringEncoding encoding) {
  const String* string = find<String>(text);
  if (string == nullptr || encoding != kCFStringEncodingUTF8) {
    misuse("CFStringGetCString of something that is not a live string");
    return false;
  }
  // The NUL needs room too: five bytes of text fit a size of 6, not 5. On failure the buffer stays
  // untouched.
  if (size < 0 || string->text.size() + 1 > static_cast<std::size_t>(size)) return false;
  string->text.copy(buffer, string->text.size());
  buffer[string->text.size()] = '\0';
  return true;
}

CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex count,
                         const CFArrayCallBacks* callbacks) {
  if (allocator != kCFAllocatorDefault || callbacks != &kCFTypeArrayCallBacks || count < 0) {
    misuse("CFArrayCreate without the standard callbacks");
    return nullptr;
  }
  auto array = std::make_unique<Array>();
  for (CFIndex i = 0; i < count; ++i) {
    // The array takes its own reference, which its destructor gives up, so the caller still has to
    // release the one it holds.
    CFRetain(values[i]);
    array->values.push_back(values[i]);
  }
  return static_cast<CFArrayRef>(adopt(std::move(array)));
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values,
                                   CFIndex count, const CFDictionaryKeyCallBacks* key_callbacks,
                                   const CFDictionaryValueCallBacks* value_callbacks) {
  if (allocator != kCFAllocatorDefault || key_callbacks != &kCFTypeDictionaryKeyCallBacks ||
      value_callbacks != &kCFTypeDictionaryValueCallBacks || count < 0) {
    misuse("CFDictionaryCreate without the standard callbacks");
    return nullptr;
  }
  auto dictionary = std::make_unique<Dictionary>();
  for (CFIndex i = 0; i < count; ++i) {
    // Keys are retained like values, because the destructor releases both; constants used as keys
    // pass through this unchanged in effect, as release never frees them.
    CFRetain(keys[i]);
    CFRetain(values[i]);
    dictionary->entries.emplace_back(keys[i], values[i]);
  }
  return static_cast<CFDictionaryRef>(adopt(std::move(dictionary)));
}

}  // extern "C"
