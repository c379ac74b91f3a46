// Object's sorted member list and the integer normalisation of Value.
#include "json/value.h"

#include <algorithm>
#include <cstddef>

namespace tamrix::json {

namespace {

bool name_less(const Object::Member& a, const Object::Member& b) { return a.first < b.first; }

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
  // Parsed objects usually arrive already sorted (writers like ours sort), so check first and
  // pay for sorting only when it is needed.
  bool sorted = true;
  for (std::size_t i = 1; i < members.size(); ++i) {
    if (!(members[i - 1].first < members[i].first)) {
      sorted = false;
      break;
    }
  }
  if (!sorted) {
    // A stable sort keeps repeated names in their original order, so the last of each run is
    // the one given last.
    std::stable_sort(members.begin(), members.end(), name_less);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
  }
  Object object;
  object.members_ = std::move(members);
  return object;
}

bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

}  // namespace tamrix::json
