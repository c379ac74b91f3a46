// A stand-in for the few Keychain Services declarations that KeychainStore uses (see the
// CoreFoundation stand-in). Items live as files in the folder named by the environment variable
// TAMRIX_KEYCHAIN_STANDIN_DIR, which is the one and only keychain; without the folder there is
// no default keychain. TAMRIX_KEYCHAIN_STANDIN_FAIL="Function=status,..." makes the named calls
// return that status and do nothing else; TAMRIX_KEYCHAIN_STANDIN_LOG names a file that gets
// one line "Function status" per call. At exit, objects never released, password data never
// freed and misuse of the calls are reported on standard error and the status becomes 99.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

extern "C" {

typedef SInt32 OSStatus;
typedef const struct TamrixStandinKeychain* SecKeychainRef;
typedef const struct TamrixStandinKeychainItem* SecKeychainItemRef;
typedef struct TamrixStandinAttributeList SecKeychainAttributeList;

typedef int SecPreferencesDomain;
enum : SecPreferencesDomain { kSecPreferencesDomainUser = 0 };

enum : OSStatus {
  errSecSuccess = 0,
  errSecWrPerm = -61,
  errSecParam = -50,
  errSecInvalidOwnerEdit = -25244,
  errSecNoDefaultKeychain = -25291,
  errSecReadOnly = -25292,
  errSecNoSuchKeychain = -25294,
  errSecInvalidKeychain = -25295,
  errSecDuplicateItem = -25299,
  errSecItemNotFound = -25300,
  errSecInvalidItemRef = -25304,
};

extern const CFStringRef kSecClass;
extern const CFStringRef kSecClassGenericPassword;
extern const CFStringRef kSecMatchSearchList;
extern const CFStringRef kSecAttrService;
extern const CFStringRef kSecAttrAccount;

OSStatus SecKeychainCopyDomainDefault(SecPreferencesDomain domain, SecKeychainRef* keychain);

// `keychain_or_array` must be an array holding the default keychain alone. The password data
// comes back in memory that SecKeychainItemFreeContent must free; the item must be released.
OSStatus SecKeychainFindGenericPassword(CFTypeRef keychain_or_array, UInt32 service_length,
                                        const char* service, UInt32 account_length,
                                        const char* account, UInt32* password_length,
                                        void** password_data, SecKeychainItemRef* item);

OSStatus SecKeychainAddGenericPassword(SecKeychainRef keychain, UInt32 service_length,
                                       const char* service, UInt32 account_length,
                                       const char* account, UInt32 password_length,
                                       const void* password_data, SecKeychainItemRef* item);

OSStatus SecKeychainItemModifyAttributesAndData(SecKeychainItemRef item,
                                                const SecKeychainAttributeList* attributes,
                                                UInt32 length, const void* data);

OSStatus SecKeychainItemFreeContent(SecKeychainAttributeList* attributes, void* data);

// Takes exactly the four entries class, search list, service and account.
OSStatus SecItemDelete(CFDictionaryRef query);

// A message for some statuses; NULL for the others.
CFStringRef SecCopyErrorMessageString(OSStatus status, void* reserved);

}  // extern "C"
