// keychain-standin-probe: uses the stand-in carelessly on purpose, so that tests can see its
// exit check catch each kind of neglect. The argument names what to leave behind.
#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <string_view>

// Runs one scenario picked by the first argument and returns, leaving the verdict to the
// registry's exit handler, which replaces the status with 99 when it finds something to report.
// With no argument or an unknown one nothing is created, so the status stays 0. The scenarios that
// need a keychain depend on the folder set in the environment.
int main(int argc, char** argv) {
  std::string_view what = argc > 1 ? argv[1] : "nothing";
  const UInt8 text[] = {'s'};
  if (what == "string") {
    CFStringCreateWithBytes(kCFAllocatorDefault, text, 1, kCFStringEncodingUTF8, false);
  } else if (what == "keychain") {
    // The keychain and the array that retains it: two objects.
    SecKeychainRef keychain = nullptr;
    if (SecKeychainCopyDomainDefault(kSecPreferencesDomainUser, &keychain) != errSecSuccess) {
      return 1;
    }
    const void* values[] = {keychain};
    // The returned handle is dropped, so neither the array nor the keychain can reach zero
    // references.
    CFArrayCreate(kCFAllocatorDefault, values, 1, &kCFTypeArrayCallBacks);
  } else if (what == "content") {
    SecKeychainRef keychain = nullptr;
    if (SecKeychainCopyDomainDefault(kSecPreferencesDomainUser, &keychain) != errSecSuccess) {
      return 1;
    }
    const void* values[] = {keychain};
    CFArrayRef list = CFArrayCreate(kCFAllocatorDefault, values, 1, &kCFTypeArrayCallBacks);
    UInt32 length = 0;
    void* data = nullptr;
    // Needs a stored item for service "s" and account "a". Both handles are released afterwards,
    // so the lent copy is all that remains to report.
    if (SecKeychainFindGenericPassword(list, 1, "s", 1, "a", &length, &data, nullptr) !=
        errSecSuccess) {
      return 1;
    }
    CFRelease(list);
    CFRelease(keychain);
  } else if (what == "unzeroed-content") {
    SecKeychainRef keychain = nullptr;
    if (SecKeychainCopyDomainDefault(kSecPreferencesDomainUser, &keychain) != errSecSuccess) {
      return 1;
    }
    const void* values[] = {keychain};
    CFArrayRef list = CFArrayCreate(kCFAllocatorDefault, values, 1, &kCFTypeArrayCallBacks);
    UInt32 length = 0;
    void* data = nullptr;
    if (SecKeychainFindGenericPassword(list, 1, "s", 1, "a", &length, &data, nullptr) !=
        errSecSuccess) {
      return 1;
    }
    // Everything is given back here; the report comes only from the copy still holding a non-zero
    // byte when it is freed.
    SecKeychainItemFreeContent(nullptr, data);
    CFRelease(list);
    CFRelease(keychain);
  } else if (what == "double-release") {
    CFStringRef string =
        CFStringCreateWithBytes(kCFAllocatorDefault, text, 1, kCFStringEncodingUTF8, false);
    CFRelease(string);
    // The first release removed the handle from the registry, so this one finds no entry and is
    // recorded as misuse without touching the freed object.
    CFRelease(string);
  }
  return 0;
}
