// The stand-in's bookkeeping: every object it hands out, the password copies it lends, and
// misuse of its calls, so that a test run reports what KeychainStore forgot to release.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamrix::vault::standin {

// Every handle the stand-in gives out (a CoreFoundation reference) points at an Object.
class Object {
 public:
  virtual ~Object() = default;
};

class String final : public Object {
 public:
  explicit String(std::string value) : text(std::move(value)) {}
  std::string text;  // UTF-8
};

// Collections hold a reference on each of their handles, given up when they go.
class Array final : public Object {
 public:
  ~Array() override;
  std::vector<const void*> values;
};

class Dictionary final : public Object {
 public:
  ~Dictionary() override;
  std::vector<std::pair<const void*, const void*>> entries;
};

class Keychain final : public Object {
 public:
  explicit Keychain(std::string path) : folder(std::move(path)) {}
  std::string folder;
};

class Item final : public Object {
 public:
  explicit Item(std::string file) : path(std::move(file)) {}
  std::string path;
};

// Takes `object` with one reference and returns its handle.
const void* adopt(std::unique_ptr<Object> object);
// A handle that is never counted or freed, for the framework's constants.
const void* constant(std::unique_ptr<Object> object);
// The object behind `handle` if it is live and of type T, else nullptr.
template <typename T>
const T* find(const void* handle);
const Object* find_object(const void* handle);
void retain(const void* handle);
void release(const void* handle);

// A copy of password data that SecKeychainItemFreeContent must give back.
void* lend_content(std::string_view bytes);
// False when `data` was not lent, or was given back already. A copy given back with a byte
// that is not zero is recorded as misuse: the real framework frees it without wiping it.
bool take_back_content(void* data);

// Records a call the real framework would refuse or crash on; reported at exit.
void misuse(std::string what);

template <typename T>
const T* find(const void* handle) {
  return dynamic_cast<const T*>(find_object(handle));
}

}  // namespace tamrix::vault::standin
