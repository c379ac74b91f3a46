// The stand-in's bookkeeping, with its report at exit.
#include "registry.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace tamrix::vault::standin {
namespace {

constexpr int kLeakStatus = 99;

// The stand-in plays the part of a system library, which keeps process-wide state; it is test
// code, and the one place in vault where such state exists.
class Registry {
 public:
  Registry() { std::atexit(report_at_exit); }

  struct Entry {
    std::unique_ptr<Object> object;
    long references = 1;
    bool counted = true;
  };
  std::map<const void*, Entry> objects;
  std::map<void*, std::size_t> contents;  // lent password copies and their sizes
  std::vector<std::string> misuses;

 private:
  static void report_at_exit();
};

// Never destroyed, so that the exit report can still read it.
Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

void Registry::report_at_exit() {
  Registry& self = registry();
  std::size_t objects = 0;
  for (const auto& [handle, entry] : self.objects) {
    if (entry.counted) ++objects;
  }
  if (objects == 0 && self.contents.empty() && self.misuses.empty()) return;
  std::string line = "keychain stand-in: " + std::to_string(objects) + " objects not released, " +
                     std::to_string(self.contents.size()) + " password copies not freed";
  if (!self.misuses.empty()) line += ", misuse: " + self.misuses.front();
  line += '\n';
  ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  static_cast<void>(written);
  _exit(kLeakStatus);
}

}  // namespace

Array::~Array() {
  for (const void* value : values) release(value);
}

Dictionary::~Dictionary() {
  for (const auto& [key, value] : entries) {
    release(key);
    release(value);
  }
}

const void* adopt(std::unique_ptr<Object> object) {
  const void* handle = object.get();
  registry().objects[handle] = Registry::Entry{std::move(object), 1, true};
  return handle;
}

const void* constant(std::unique_ptr<Object> object) {
  const void* handle = object.get();
  registry().objects[handle] = Registry::Entry{std::move(object), 1, false};
  return handle;
}

const Object* find_object(const void* handle) {
  auto& objects = registry().objects;
  auto found = objects.find(handle);
  return found == objects.end() ? nullptr : found->second.object.get();
}

void retain(const void* handle) {
  auto& objects = registry().objects;
  auto found = objects.find(handle);
  if (found == objects.end()) {
    misuse("CFRetain of an unknown or released object");
    return;
  }
  ++found->second.references;
}

void release(const void* handle) {
  auto& objects = registry().objects;
  auto found = objects.find(handle);
  if (found == objects.end()) {
    misuse(handle == nullptr ? "CFRelease(NULL)" : "CFRelease of an unknown or released object");
    return;
  }
  if (!found->second.counted || --found->second.references > 0) return;
  // Out of the map first: a collection's destructor releases what it holds, which touches the
  // map again.
  std::unique_ptr<Object> object = std::move(found->second.object);
  objects.erase(found);
  object.reset();
}

void* lend_content(std::string_view bytes) {
  void* data = std::malloc(bytes.empty() ? 1 : bytes.size());
  if (data == nullptr) return nullptr;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  registry().contents[data] = bytes.size();
  return data;
}

bool take_back_content(void* data) {
  auto& contents = registry().contents;
  auto found = contents.find(data);
  if (found == contents.end()) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (std::any_of(bytes, bytes + found->second, [](unsigned char byte) { return byte != 0; })) {
    misuse("SecKeychainItemFreeContent of password data that was not zeroed");
  }
  contents.erase(found);
  std::free(data);
  return true;
}

void misuse(std::string what) { registry().misuses.push_back(std::move(what)); }

}  // namespace tamrix::vault::standin
