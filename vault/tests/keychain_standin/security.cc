// The Keychain Services stand-in: generic passwords as files in one folder.
#include <Security/Security.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "registry.h"

using tamrix::vault::standin::adopt;
using tamrix::vault::standin::Array;
using tamrix::vault::standin::Dictionary;
using tamrix::vault::standin::find;
using tamrix::vault::standin::Item;
using tamrix::vault::standin::Keychain;
using tamrix::vault::standin::misuse;
using tamrix::vault::standin::String;

namespace {

CFStringRef make_constant(const char* name) {
  return static_cast<CFStringRef>(tamrix::vault::standin::constant(std::make_unique<String>(name)));
}

std::string_view view(const char* text, UInt32 length) {
  // A null pointer becomes an empty view whatever the length says, since a string_view over null
  // with a non-zero length would be invalid to read.
  return text == nullptr ? std::string_view() : std::string_view(text, length);
}

// Two digits per byte, high half first, so "a|" becomes "617c". Any byte is allowed, including a
// slash or NUL that a file name could not hold.
std::string hex(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

// One file per key: the name spells both parts in hex, the content is the password data.
std::string item_path(const std::string& folder, std::string_view service,
                      std::string_view account) {
  // Service "s" and account "a" give "73.61.item". Hex digits never contain a dot, so the first
  // dot marks where the service ends and two different keys cannot share a name.
  return folder + "/" + hex(service) + "." + hex(account) + ".item";
}

// The status a test asked this call to fail with, from "Name=status,Name=status".
std::optional<OSStatus> injected(std::string_view call) {
  // The setting is read again on each call, so nothing is remembered between calls.
  const char* setting = std::getenv("TAMRIX_KEYCHAIN_STANDIN_FAIL");
  if (setting == nullptr) return std::nullopt;
  std::string_view rest = setting;
  while (!rest.empty()) {
    std::string_view entry = rest.substr(0, rest.find(','));
    // Drops the entry and its comma, or all that is left when it is the last one. With
    // "A=-61,B=-50" the first pass removes 6 characters, leaving "B=-50", and the second removes
    // those 5, which ends the loop.
    rest.remove_prefix(entry.size() < rest.size() ? entry.size() + 1 : rest.size());
    std::size_t equals = entry.find('=');
    // The first entry with exactly this name wins, and an entry without an equals sign is skipped.
    // A value that is not a number reads as 0, which makes the call report success without doing
    // anything.
    if (equals != std::string_view::npos && entry.substr(0, equals) == call) {
      return static_cast<OSStatus>(std::atoi(std::string(entry.substr(equals + 1)).c_str()));
    }
  }
  return std::nullopt;
}

// Hands the status back unchanged so that a call can log and return in one expression. Lines are
// appended, so successive runs add to the same file, and a log that cannot be opened does not
// alter the result.
OSStatus logged(std::string_view call, OSStatus status) {
  const char* log = std::getenv("TAMRIX_KEYCHAIN_STANDIN_LOG");
  if (log != nullptr) {
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      std::string line = std::string(call) + " " + std::to_string(status) + "\n";
      ssize_t written = write(fd, line.data(), line.size());
      static_cast<void>(written);
      close(fd);
    }
  }
  return status;
}

// An empty file gives an empty string, not nullopt, so an empty password stays distinct from a
// failed read. The caller tells failures apart by `error`.
std::optional<std::string> read_file(const std::string& path, int& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  std::string content;
  char chunk[4096];
  ssize_t count;
  while ((count = read(fd, chunk, sizeof chunk)) > 0) {
    content.append(chunk, static_cast<std::size_t>(count));
  }
  // Saved before close, which may overwrite errno.
  error = count < 0 ? errno : 0;
  close(fd);
  if (count < 0) return std::nullopt;
  return content;
}

bool write_fd(int fd, const void* data, UInt32 length) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t left = length;
  // write may accept fewer bytes than asked, so the loop continues from where it stopped. With a
  // length of 0 it never runs, which is why callers may pass null data for an empty password.
  while (left > 0) {
    ssize_t count = write(fd, bytes, left);
    if (count < 0) return false;
    bytes += count;
    left -= static_cast<std::size_t>(count);
  }
  return true;
}

// The keychain of a search list that holds it alone, as KeychainStore passes it.
const Keychain* only_keychain_of(CFTypeRef list) {
  const Array* array = find<Array>(list);
  // A list that is not a live array, or holds any other number of entries, gives null, which the
  // callers answer with errSecParam.
  if (array == nullptr || array->values.size() != 1) return nullptr;
  return find<Keychain>(array->values.front());
}

const String* string_entry(const Dictionary& query, CFStringRef key) {
  const String* found = nullptr;
  for (const auto& [entry_key, value] : query.entries) {
    // Keys match by handle, not by text: a string that merely spells "svce" is not
    // kSecAttrService. A value that is not a live string gives null, as a missing key does.
    if (entry_key == key) found = find<String>(value);
  }
  return found;
}

}  // namespace

extern "C" {

// These are built during static initialisation, possibly before other files' globals; that works
// because the registry is created on its first use. Being uncounted, they do not appear in the
// exit report, and releasing one does nothing.
const CFStringRef kSecClass = make_constant("class");
const CFStringRef kSecClassGenericPassword = make_constant("genp");
const CFStringRef kSecMatchSearchList = make_constant("m_SearchList");
const CFStringRef kSecAttrService = make_constant("svce");
const CFStringRef kSecAttrAccount = make_constant("acct");

OSStatus SecKeychainCopyDomainDefault(SecPreferencesDomain domain, SecKeychainRef* keychain) {
  constexpr char kCall[] = "SecKeychainCopyDomainDefault";
  // Comes before the argument checks and the work, so an injected failure leaves the output
  // parameter as it was and creates no handle.
  if (auto status = injected(kCall)) return logged(kCall, *status);
  if (domain != kSecPreferencesDomainUser || keychain == nullptr) {
    misuse("SecKeychainCopyDomainDefault outside the user domain");
    return logged(kCall, errSecParam);
  }
  const char* folder = std::getenv("TAMRIX_KEYCHAIN_STANDIN_DIR");
  struct stat info;
  // The folder is checked at each call, so removing it between calls is enough to lose the default
  // keychain.
  if (folder == nullptr || stat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) {
    return logged(kCall, errSecNoDefaultKeychain);
  }
  *keychain = static_cast<SecKeychainRef>(adopt(std::make_unique<Keychain>(folder)));
  return logged(kCall, errSecSuccess);
}

OSStatus SecKeychainFindGenericPassword(CFTypeRef keychain_or_array, UInt32 service_length,
                                        const char* service, UInt32 account_length,
                                        const char* account, UInt32* password_length,
                                        void** password_data, SecKeychainItemRef* item) {
  constexpr char kCall[] = "SecKeychainFindGenericPassword";
  if (auto status = injected(kCall)) return logged(kCall, *status);
  const Keychain* keychain = only_keychain_of(keychain_or_array);
  // The length pointer is required only when the data is wanted; a caller after the item alone may
  // pass null for both.
  if (keychain == nullptr || (password_data != nullptr && password_length == nullptr)) {
    misuse("SecKeychainFindGenericPassword without a search list of one keychain");
    return logged(kCall, errSecParam);
  }
  int error = 0;
  std::string path =
      item_path(keychain->folder, view(service, service_length), view(account, account_length));
  auto content = read_file(path, error);
  // Only a missing file means there is no such item. Any other error, such as a file that may not
  // be read, is reported as a broken keychain so that the caller does not take it for an absent
  // key.
  if (!content) return logged(kCall, error == ENOENT ? errSecItemNotFound : errSecInvalidKeychain);
  if (password_data != nullptr) {
    *password_data = tamrix::vault::standin::lend_content(*content);
    *password_length = static_cast<UInt32>(content->size());
  }
  // The item is a separate object with its own reference; it does not retain the keychain, because
  // it carries the full path.
  if (item != nullptr) {
    *item = static_cast<SecKeychainItemRef>(adopt(std::make_unique<Item>(path)));
  }
  return logged(kCall, errSecSuccess);
}

OSStatus SecKeychainAddGenericPassword(SecKeychainRef keychain, UInt32 service_length,
                                       const char* service, UInt32 account_length,
                                       const char* account, UInt32 password_length,
                                       const void* password_data, SecKeychainItemRef* item) {
  constexpr char kCall[] = "SecKeychainAddGenericPassword";
  if (auto status = injected(kCall)) return logged(kCall, *status);
  const Keychain* target = find<Keychain>(keychain);
  if (target == nullptr || (password_length > 0 && password_data == nullptr)) {
    misuse("SecKeychainAddGenericPassword without a live keychain");
    return logged(kCall, errSecParam);
  }
  std::string path =
      item_path(target->folder, view(service, service_length), view(account, account_length));
  // O_EXCL: the keychain refuses a second item for a key, as the real one does.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // errno is read while the argument is computed, before logged opens its file and could change
  // it.
  if (fd < 0) return logged(kCall, errno == EEXIST ? errSecDuplicateItem : errSecWrPerm);
  bool written = write_fd(fd, password_data, password_length);
  close(fd);
  if (!written) return logged(kCall, errSecWrPerm);
  if (item != nullptr) {
    *item = static_cast<SecKeychainItemRef>(adopt(std::make_unique<Item>(path)));
  }
  return logged(kCall, errSecSuccess);
}

OSStatus SecKeychainItemModifyAttributesAndData(SecKeychainItemRef item,
                                                const SecKeychainAttributeList* attributes,
                                                UInt32 length, const void* data) {
  constexpr char kCall[] = "SecKeychainItemModifyAttributesAndData";
  if (auto status = injected(kCall)) return logged(kCall, *status);
  const Item* target = find<Item>(item);
  if (target == nullptr || attributes != nullptr || (length > 0 && data == nullptr)) {
    misuse("SecKeychainItemModifyAttributesAndData without a live item, or with attributes");
    return logged(kCall, errSecParam);
  }
  struct stat info;
  // The handle holds just a path and can outlive its file. Without this check the rename below
  // would bring a deleted item back.
  if (stat(target->path.c_str(), &info) != 0) return logged(kCall, errSecInvalidItemRef);
  // A new file moved over the old one: a reader sees the old data or the new, never half.
  std::string temporary = target->path + ".new";
  // O_TRUNC clears whatever an interrupted earlier write left under this name. The temporary file
  // lies beside the item, so the rename stays within one folder.
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return logged(kCall, errSecWrPerm);
  bool written = write_fd(fd, data, length);
  close(fd);
  if (!written || rename(temporary.c_str(), target->path.c_str()) != 0) {
    // Removes the unfinished copy; the item itself still has its old data, since only a successful
    // rename replaces it.
    unlink(temporary.c_str());
    return logged(kCall, errSecWrPerm);
  }
  return logged(kCall, errSecSuccess);
}

OSStatus SecKeychainItemFreeContent(SecKeychainAttributeList* attributes, void* data) {
  constexpr char kCall[] = "SecKeychainItemFreeContent";
  if (attributes != nullptr) misuse("SecKeychainItemFreeContent with attributes never handed out");
  // Null data is accepted and succeeds. Data that was lent is freed here even if it was not
  // zeroed; that neglect shows in the exit report, not in the status.
  if (data != nullptr && !tamrix::vault::standin::take_back_content(data)) {
    misuse("SecKeychainItemFreeContent of data never handed out, or freed twice");
    return logged(kCall, errSecParam);
  }
  return logged(kCall, errSecSuccess);
}

OSStatus SecItemDelete(CFDictionaryRef query) {
  constexpr char kCall[] = "SecItemDelete";
  if (auto status = injected(kCall)) return logged(kCall, *status);
  const Dictionary* entries = find<Dictionary>(query);
  // With four entries and all four keys required below, there is no room for an extra or repeated
  // key. A query of the wrong shape returns errSecParam without being recorded as misuse.
  if (entries == nullptr || entries->entries.size() != 4) return logged(kCall, errSecParam);
  const Keychain* keychain = nullptr;
  const String* item_class = nullptr;
  for (const auto& [key, value] : entries->entries) {
    if (key == kSecMatchSearchList) keychain = only_keychain_of(value);
    if (key == kSecClass) item_class = find<String>(value);
  }
  const String* service = string_entry(*entries, kSecAttrService);
  const String* account = string_entry(*entries, kSecAttrAccount);
  if (keychain == nullptr || item_class == nullptr || service == nullptr || account == nullptr ||
      item_class != find<String>(kSecClassGenericPassword)) {
    return logged(kCall, errSecParam);
  }
  std::string path = item_path(keychain->folder, service->text, account->text);
  if (unlink(path.c_str()) != 0) {
    return logged(kCall, errno == ENOENT ? errSecItemNotFound : errSecWrPerm);
  }
  return logged(kCall, errSecSuccess);
}

CFStringRef SecCopyErrorMessageString(OSStatus status, void* reserved) {
  if (reserved != nullptr) misuse("SecCopyErrorMessageString with a reserved argument");
  // Wordings of the stand-in's own; the statuses left out have no message, as some have none
  // on the real system either.
  const char* message = nullptr;
  switch (status) {
    case errSecItemNotFound:
      message = "stand-in: no such item";
      break;
    case errSecNoDefaultKeychain:
      message = "stand-in: there is no default keychain";
      break;
    case errSecInvalidKeychain:
      message = "stand-in: the keychain is not valid";
      break;
    case errSecWrPerm:
      message = "stand-in: writing is not permitted";
      break;
    case errSecDuplicateItem:
      message = "stand-in: the item exists already";
      break;
    case errSecParam:
      message = "stand-in: a parameter is not valid";
      break;
    default:
      // A caller must be ready for null, for instance with errSecReadOnly. Any message that is
      // returned is a new string the caller has to release.
      return nullptr;
  }
  return static_cast<CFStringRef>(adopt(std::make_unique<String>(message)));
}

}  // extern "C"
