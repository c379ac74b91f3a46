// json::Value: one JSON value, with integers kept exact and object members in byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tamrix::json {

class Value;
class Reader;

using Array = std::vector<Value>;

// An object: members kept in ascending byte order of their names, each name at most once.
class Object {
 public:
  using Member = std::pair<std::string, Value>;
  using const_iterator = std::vector<Member>::const_iterator;
  using iterator = std::vector<Member>::iterator;

  Object() = default;

  // Sets the member `name`, replacing an earlier value of the same name.
  void insert_or_assign(std::string name, Value value);
  // The member's value, or nullptr when there is none.
  const Value* find(std::string_view name) const;
  Value* find(std::string_view name);

  // Builds an object from members in any order; when a name repeats, the last value wins.
  static Object from_members(std::vector<Member> members);

  // Defined below Value: the member list's size needs the complete Value type.
  std::size_t size() const;
  bool empty() const;
  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }
  iterator begin() { return members_.begin(); }
  iterator end() { return members_.end(); }

  friend bool operator==(const Object& a, const Object& b);

 private:
  // The reader gathers an object's members in its own buffers and hands them over at the end.
  friend class Reader;
  // Moves n members, in any order, into this empty object; when a name repeats, the last value
  // wins. The members are left moved-from.
  void adopt_members(Member* members, std::size_t n);

  std::vector<Member> members_;
};

// The kinds of value, in the order of Value's alternatives.
enum class Kind { kNull, kBool, kUnsigned, kSigned, kDouble, kString, kArray, kObject };

// A JSON value. A non-negative integer is kUnsigned and a negative one kSigned; no other
// integer form exists, so two values are equal exactly when they hold the same alternative
// with the same content.
class Value {
 public:
  Value() : data_(nullptr) {}
  Value(std::nullptr_t) : data_(nullptr) {}              // NOLINT: implicit by design
  Value(bool b) : data_(b) {}                            // NOLINT
  Value(std::uint64_t u) : data_(u) {}                   // NOLINT
  Value(std::int64_t i);                                 // NOLINT: stored as kUnsigned when i >= 0
  Value(int i) : Value(static_cast<std::int64_t>(i)) {}  // NOLINT
  Value(double d) : data_(d) {}                          // NOLINT
  Value(std::string s) : data_(std::move(s)) {}          // NOLINT
  Value(std::string_view s) : data_(std::string(s)) {}   // NOLINT
  Value(const char* s) : data_(std::string(s)) {}        // NOLINT
  Value(Array a) : data_(std::move(a)) {}                // NOLINT
  Value(Object o) : data_(std::move(o)) {}               // NOLINT

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  bool is_bool() const { return kind() == Kind::kBool; }
  bool is_unsigned() const { return kind() == Kind::kUnsigned; }
  bool is_signed() const { return kind() == Kind::kSigned; }
  bool is_double() const { return kind() == Kind::kDouble; }
  bool is_string() const { return kind() == Kind::kString; }
  bool is_array() const { return kind() == Kind::kArray; }
  bool is_object() const { return kind() == Kind::kObject; }

  // Accessors of the held alternative; calling the wrong one is a programmer error.
  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_signed() const { return std::get<std::int64_t>(data_); }
  double as_double() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

 private:
  // The reader builds strings, arrays and objects in place rather than moving them in.
  friend class Reader;

  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      data_;
};

inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }

}  // namespace tamrix::json
