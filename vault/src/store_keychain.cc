// KeychainStore over Keychain Services, with CoreFoundation values for its arguments.
#include "store_keychain.h"

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "secure_zero.h"

namespace tamrix::vault {
namespace {

constexpr char kTooLong[] = "the value is too long for the keychain";
constexpr char kOutOfMemory[] = "out of memory";

// Owns one reference to a CoreFoundation object (a keychain and its items are ones too).
struct CfRelease {
  void operator()(CFTypeRef object) const { CFRelease(object); }
};
template <typename Ref>
using CfPtr = std::unique_ptr<std::remove_pointer_t<Ref>, CfRelease>;

// Owns the framework's copy of password data, and zeroes it before giving it back: the
// framework frees it without wiping it.
class FrameworkCopy {
 public:
  FrameworkCopy(void* data, UInt32 length) : data_(data), length_(length) {}
  ~FrameworkCopy() {
    if (data_ == nullptr) return;
    secure_zero(data_, length_);
    SecKeychainItemFreeContent(nullptr, data_);
  }
  FrameworkCopy(const FrameworkCopy&) = delete;
  FrameworkCopy& operator=(const FrameworkCopy&) = delete;

 private:
  void* data_;
  UInt32 length_;
};

std::string utf8_of(CFStringRef text) {
  CFIndex room =
      CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
  std::string out(static_cast<std::size_t>(room), '\0');
  if (!CFStringGetCString(text, out.data(), room, kCFStringEncodingUTF8)) return {};
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::string message_for(OSStatus status) {
  CfPtr<CFStringRef> message(SecCopyErrorMessageString(status, nullptr));
  std::string text = message ? utf8_of(message.get()) : std::string();
  if (text.empty()) text = "error code " + std::to_string(status);
  return text;
}

StoreError error_for(OSStatus status) {
  switch (status) {
    case errSecItemNotFound:
      return StoreError::not_found();
    case errSecInvalidKeychain:
    case errSecNoSuchKeychain:
    case errSecReadOnly:
    case errSecNoDefaultKeychain:
    case errSecInvalidOwnerEdit:
    case errSecWrPerm:
      return StoreError::storage_not_accessible(message_for(status));
    default:
      return StoreError::platform_failure(message_for(status));
  }
}

Result<UInt32, StoreError> length_of(std::size_t size) {
  if (size > std::numeric_limits<UInt32>::max()) {
    return unexpected(StoreError::platform_failure(kTooLong));
  }
  return static_cast<UInt32>(size);
}

// The keychain every operation works in, and a search list holding only it, so that a lookup
// never finds an item in another keychain the user may have added to the list.
struct DefaultKeychain {
  CfPtr<SecKeychainRef> keychain;
  CfPtr<CFArrayRef> search_list;
};

Result<DefaultKeychain, StoreError> open_default_keychain() {
  SecKeychainRef raw = nullptr;
  OSStatus status = SecKeychainCopyDomainDefault(kSecPreferencesDomainUser, &raw);
  if (status != errSecSuccess) return unexpected(error_for(status));
  DefaultKeychain result;
  result.keychain.reset(raw);
  const void* values[] = {raw};
  result.search_list.reset(CFArrayCreate(kCFAllocatorDefault, values, 1, &kCFTypeArrayCallBacks));
  if (!result.search_list) return unexpected(StoreError::platform_failure(kOutOfMemory));
  return result;
}

// The key's parts with the lengths Keychain Services takes.
struct KeyParts {
  UInt32 service_length;
  UInt32 account_length;
};

Result<KeyParts, StoreError> key_parts(const Credential& key) {
  auto service = length_of(key.service.size());
  if (!service) return unexpected(service.error());
  auto account = length_of(key.account.size());
  if (!account) return unexpected(account.error());
  return KeyParts{*service, *account};
}

CfPtr<CFStringRef> cf_string(const std::string& text) {
  return CfPtr<CFStringRef>(
      CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                              static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

}  // namespace

Result<void, StoreError> KeychainStore::set(const Credential& key,
                                            std::span<const unsigned char> secret) {
  auto keychain = open_default_keychain();
  if (!keychain) return unexpected(keychain.error());
  auto parts = key_parts(key);
  if (!parts) return unexpected(parts.error());
  auto secret_length = length_of(secret.size());
  if (!secret_length) return unexpected(secret_length.error());

  // The lookup asks for the item alone: the old password is not needed, so no copy of it is
  // made.
  SecKeychainItemRef raw_item = nullptr;
  OSStatus status = SecKeychainFindGenericPassword(
      keychain->search_list.get(), parts->service_length, key.service.data(), parts->account_length,
      key.account.data(), nullptr, nullptr, &raw_item);
  if (status == errSecSuccess) {
    CfPtr<SecKeychainItemRef> item(raw_item);
    // In place, attributes untouched: the item keeps the access settings the user gave it.
    status =
        SecKeychainItemModifyAttributesAndData(item.get(), nullptr, *secret_length, secret.data());
  } else {
    // Whatever the lookup's failure, an add either creates the item or reports what is wrong
    // with the keychain in its own status.
    status = SecKeychainAddGenericPassword(
        keychain->keychain.get(), parts->service_length, key.service.data(), parts->account_length,
        key.account.data(), *secret_length, secret.data(), nullptr);
  }
  if (status != errSecSuccess) return unexpected(error_for(status));
  return {};
}

Result<void, StoreError> KeychainStore::get(const Credential& key, SecretBuffer& secret) {
  auto keychain = open_default_keychain();
  if (!keychain) return unexpected(keychain.error());
  auto parts = key_parts(key);
  if (!parts) return unexpected(parts.error());

  UInt32 length = 0;
  void* data = nullptr;
  OSStatus status = SecKeychainFindGenericPassword(
      keychain->search_list.get(), parts->service_length, key.service.data(), parts->account_length,
      key.account.data(), &length, &data, nullptr);
  if (status != errSecSuccess) return unexpected(error_for(status));
  FrameworkCopy content(data, length);
  if (!secret.append({static_cast<const unsigned char*>(data), length})) {
    return unexpected(StoreError::platform_failure(kOutOfMemory));
  }
  return {};
}

Result<void, StoreError> KeychainStore::remove(const Credential& key) {
  auto keychain = open_default_keychain();
  if (!keychain) return unexpected(keychain.error());
  CfPtr<CFStringRef> service = cf_string(key.service);
  CfPtr<CFStringRef> account = cf_string(key.account);
  if (!service || !account) return unexpected(StoreError::platform_failure(kOutOfMemory));

  // Exactly these four entries: SecItemDelete removes every item that matches, so the query
  // names the class, the one keychain and both attributes, and nothing that could widen it.
  const void* keys[] = {kSecClass, kSecMatchSearchList, kSecAttrService, kSecAttrAccount};
  const void* values[] = {kSecClassGenericPassword, keychain->search_list.get(), service.get(),
                          account.get()};
  CfPtr<CFDictionaryRef> query(CFDictionaryCreate(kCFAllocatorDefault, keys, values, 4,
                                                  &kCFTypeDictionaryKeyCallBacks,
                                                  &kCFTypeDictionaryValueCallBacks));
  if (!query) return unexpected(StoreError::platform_failure(kOutOfMemory));
  OSStatus status = SecItemDelete(query.get());
  if (status != errSecSuccess) return unexpected(error_for(status));
  return {};
}

Result<std::unique_ptr<Store>, StoreError> open_platform_store() {
  // Working in the user preference domain needs no keychain yet: each operation asks for the
  // domain's default, so there is nothing here that could fail.
  return std::unique_ptr<Store>(std::make_unique<KeychainStore>());
}

}  // namespace tamrix::vault
