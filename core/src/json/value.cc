// Object's sorted member list and the integer normalisation of Value.
#include "json/value.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace tamrix::json {

namespace {

// Byte order of names, as std::string's operator< gives it, but deciding on the first byte
// without a call to memcmp when the names differ there, as most member names do.
bool name_less(const std::string& a, const std::string& b) {
  if (!a.empty() && !b.empty() && a[0] != b[0]) {
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  }
  return a < b;
}

bool in_order(const Object::Member* members, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    if (!name_less(members[i - 1].first, members[i].first)) return false;
  }
  return true;
}

// The positions of n members in byte order of their names. Positions are sorted rather than
// members, which are costly to move, so that each member moves once afterwards. The sort is
// stable: among repeated names the one given last comes last in its run.
class NameOrder {
 public:
  NameOrder(const Object::Member* members, std::size_t n) {
    order_ = small_.data();
    if (n > small_.size()) {
      large_.resize(n);
      order_ = large_.data();
    }
    for (std::size_t i = 0; i < n; ++i) order_[i] = static_cast<std::uint32_t>(i);
    const auto by_name = [members](std::uint32_t a, std::uint32_t b) {
      return name_less(members[a].first, members[b].first);
    };
    if (n <= small_.size()) {
      // Insertion sort: no allocation, and fastest for the few members objects usually have.
      for (std::size_t i = 1; i < n; ++i) {
        const std::uint32_t moving = order_[i];
        std::size_t j = i;
        for (; j > 0 && by_name(moving, order_[j - 1]); --j) order_[j] = order_[j - 1];
        order_[j] = moving;
      }
    } else {
      std::stable_sort(order_, order_ + n, by_name);
    }
  }
  NameOrder(const NameOrder&) = delete;
  NameOrder& operator=(const NameOrder&) = delete;

  std::uint32_t operator[](std::size_t i) const { return order_[i]; }

 private:
  std::array<std::uint32_t, 32> small_;
  std::vector<std::uint32_t> large_;
  std::uint32_t* order_ = nullptr;
};

// Moves members[order[i]] into `into` for each i, all but the last of each run of repeated names
// being skipped.
void move_in_order(Object::Member* members, std::size_t n, const NameOrder& order,
                   std::vector<Object::Member>& into) {
  into.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Object::Member& member = members[order[i]];
    if (i + 1 < n && members[order[i + 1]].first == member.first) continue;
    into.push_back(std::move(member));
  }
}

}  // namespace

Value::Value(std::int64_t i) {
  // One spelling per integer keeps equality simple: 5 read from "5" and Value(5) compare equal.
  if (i >= 0) {
    data_ = static_cast<std::uint64_t>(i);
  } else {
    data_ = i;
  }
}

void Object::insert_or_assign(std::string name, Value value) {
  auto it = std::lower_bound(members_.begin(), members_.end(), name,
                             [](const Member& m, const std::string& n) { return m.first < n; });
  if (it != members_.end() && it->first == name) {
    it->second = std::move(value);
  } else {
    members_.emplace(it, std::move(name), std::move(value));
  }
}

const Value* Object::find(std::string_view name) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), name,
                             [](const Member& m, std::string_view n) { return m.first < n; });
  if (it != members_.end() && it->first == name) return &it->second;
  return nullptr;
}

Value* Object::find(std::string_view name) {
  return const_cast<Value*>(static_cast<const Object&>(*this).find(name));
}

Object Object::from_members(std::vector<Member> members) {
  Object object;
  // Objects often arrive sorted (writers like ours sort), so pay for sorting only when needed.
  if (in_order(members.data(), members.size())) {
    object.members_ = std::move(members);
  } else {
    move_in_order(members.data(), members.size(), NameOrder(members.data(), members.size()),
                  object.members_);
  }
  return object;
}

void Object::adopt_members(Member* members, std::size_t n) {
  if (in_order(members, n)) {
    members_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) members_.push_back(std::move(members[i]));
    return;
  }
  move_in_order(members, n, NameOrder(members, n), members_);
}

bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

}  // namespace tamrix::json
