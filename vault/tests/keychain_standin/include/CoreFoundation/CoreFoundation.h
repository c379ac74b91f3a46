// A stand-in for the few CoreFoundation declarations that KeychainStore uses, so that its code
// builds and runs on systems without the framework. Test use only; declarations written here
// from the documented interface, with the framework's names so that the same source compiles
// against either.
#pragma once

#include <cstdint>

extern "C" {

typedef unsigned char Boolean;
typedef std::uint8_t UInt8;
typedef std::uint32_t UInt32;
typedef std::int32_t SInt32;
typedef long CFIndex;
typedef UInt32 CFStringEncoding;

typedef const void* CFTypeRef;
typedef const struct TamrixStandinAllocator* CFAllocatorRef;
typedef const struct TamrixStandinString* CFStringRef;
typedef const struct TamrixStandinArray* CFArrayRef;
typedef const struct TamrixStandinDictionary* CFDictionaryRef;

// Only the standard callbacks exist: collections retain what they hold and release it with
// themselves.
typedef struct TamrixStandinArrayCallBacks CFArrayCallBacks;
typedef struct TamrixStandinKeyCallBacks CFDictionaryKeyCallBacks;
typedef struct TamrixStandinValueCallBacks CFDictionaryValueCallBacks;

enum : CFStringEncoding { kCFStringEncodingUTF8 = 0x08000100 };

extern const CFAllocatorRef kCFAllocatorDefault;
extern const CFArrayCallBacks kCFTypeArrayCallBacks;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);

// NULL when `bytes` are not valid in `encoding` (only UTF-8 is known).
CFStringRef CFStringCreateWithBytes(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length,
                                    CFStringEncoding encoding, Boolean is_external_representation);
// In UTF-16 code units, as the framework counts.
CFIndex CFStringGetLength(CFStringRef text);
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
// Writes the text and a terminating NUL; false when it does not fit.
Boolean CFStringGetCString(CFStringRef text, char* buffer, CFIndex size, CFStringEncoding encoding);

CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex count,
                         const CFArrayCallBacks* callbacks);
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values,
                                   CFIndex count, const CFDictionaryKeyCallBacks* key_callbacks,
                                   const CFDictionaryValueCallBacks* value_callbacks);

}  // extern "C"
