// The Rewriter: values copied from the reader to compact text, objects reordered in place.
#include "json/rewriter.h"

#include <algorithm>
#include <string_view>

namespace tamrix::json {

namespace {

// Working memory beyond this is let go by trim(); below it, it is kept for the next value.
constexpr std::size_t kKeptBytes = std::size_t{64} * 1024;

template <typename T>
void trim_to(T& buffer, std::size_t bytes) {
  if (buffer.capacity() * sizeof(buffer[0]) > bytes) T().swap(buffer);
}

// Objects of up to this many members are sorted by insertion.
constexpr std::size_t kInsertionSortMembers = 24;

// Byte order of names, deciding on the first byte without a call to memcmp when it differs.
bool name_less(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0]) {
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  }
  return a < b;
}

}  // namespace

std::string_view Rewriter::name_of(const Member& member, const std::string& out) const {
  return std::string_view(member.name_in_output ? out : names_)
      .substr(member.name, member.name_size);
}

bool Rewriter::rewrite(Reader& reader, std::string& out, int depth) {
  // A fault may have left the lists of an earlier value half filled.
  members_.clear();
  names_.clear();
  return rewrite_value(reader, out, depth);
}

void Rewriter::trim() {
  trim_to(members_, kKeptBytes);
  trim_to(names_, kKeptBytes);
  trim_to(unescaped_, kKeptBytes);
  trim_to(order_, kKeptBytes);
  trim_to(names_of_, kKeptBytes);
  trim_to(body_, kKeptBytes);
}

bool Rewriter::rewrite_value(Reader& reader, std::string& out, int depth) {
  switch (reader.peek()) {
    case '"':
      return reader.copy_string(out);
    case '[':
      return rewrite_array(reader, out, depth);
    case '{':
      return rewrite_object(reader, out, depth);
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return reader.copy_number(out);
    default: {
      // Literals and faults: read_value knows them, and a literal's text never changes.
      Value value;
      if (!reader.read_value(value, depth)) return false;
      if (value.is_null()) {
        out += "null";
      } else {
        out += value.as_bool() ? "true" : "false";
      }
      return true;
    }
  }
}

bool Rewriter::rewrite_array(Reader& reader, std::string& out, int depth) {
  if (!reader.enter(depth)) return false;
  out += '[';
  for (bool first = true;; first = false) {
    const Reader::Next next = reader.next_element(first);
    if (next == Reader::Next::kClose) break;
    if (next == Reader::Next::kFault) return false;
    if (!first) out += ',';
    if (!rewrite_value(reader, out, depth + 1)) return false;
  }
  out += ']';
  return true;
}

bool Rewriter::rewrite_object(Reader& reader, std::string& out, int depth) {
  if (!reader.enter(depth)) return false;
  out += '{';
  const std::size_t body = out.size();
  const std::size_t first_member = members_.size();
  bool in_order = true;
  for (bool first = true;; first = false) {
    const Reader::Next next = reader.next_member(first);
    if (next == Reader::Next::kClose) break;
    if (next == Reader::Next::kFault) return false;
    if (!first) out += ',';
    Member member{};
    member.begin = out.size();
    if (!reader.copy_string(out, unescaped_)) return false;
    // A literal without a backslash was copied as it is or decoded to text that needs no
    // escape: either way the written name is the decoded one. Any other name is kept decoded.
    const std::size_t written = out.size() - member.begin - 2;
    member.name_in_output = std::string_view(out).substr(member.begin + 1, written).find('\\') ==
                            std::string_view::npos;
    if (member.name_in_output) {
      member.name = member.begin + 1;
      member.name_size = static_cast<std::uint32_t>(written);
    } else {
      member.name = names_.size();
      member.name_size = static_cast<std::uint32_t>(unescaped_.size());
      names_ += unescaped_;
    }
    if (!first && in_order && !name_less(name_of(members_.back(), out), name_of(member, out))) {
      in_order = false;
    }
    if (!reader.read_colon()) return false;
    out += ':';
    if (!rewrite_value(reader, out, depth + 1)) return false;
    member.end = out.size();
    members_.push_back(member);
  }
  if (!in_order) reorder(out, first_member, body);
  members_.resize(first_member);
  out += '}';
  return true;
}

// Rewrites the members of the object whose body starts at `body` in byte order of their names,
// keeping only the last of each repeated name, as json::Object does.
void Rewriter::reorder(std::string& out, std::size_t first_member, std::size_t body) {
  const std::size_t count = members_.size() - first_member;
  const Member* members = members_.data() + first_member;
  // The body moves aside first; names that lay in the output are then read from the copy.
  body_.assign(out, body, out.size() - body);
  out.resize(body);
  names_of_.resize(count);
  order_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Member& m = members[i];
    const char* base = m.name_in_output ? body_.data() + (m.name - body) : names_.data() + m.name;
    names_of_[i] = std::string_view(base, m.name_size);
    order_[i] = static_cast<std::uint32_t>(i);
  }
  const auto by_name = [this](std::uint32_t a, std::uint32_t b) {
    return name_less(names_of_[a], names_of_[b]);
  };
  if (count <= kInsertionSortMembers) {
    // Insertion sort: stable, no allocation, and fastest for the few members objects usually
    // have; std::stable_sort allocates a buffer every time.
    for (std::size_t i = 1; i < count; ++i) {
      const std::uint32_t moving = order_[i];
      std::size_t j = i;
      for (; j > 0 && by_name(moving, order_[j - 1]); --j) order_[j] = order_[j - 1];
      order_[j] = moving;
    }
  } else {
    std::stable_sort(order_.begin(), order_.end(), by_name);
  }
  bool first = true;
  for (std::size_t i = 0; i < count; ++i) {
    // Among equal names the stable sort keeps input order: the last one wins.
    if (i + 1 < count && names_of_[order_[i]] == names_of_[order_[i + 1]]) continue;
    const Member& m = members[order_[i]];
    if (!first) out += ',';
    first = false;
    out.append(body_, m.begin - body, m.end - m.begin);
  }
}

}  // namespace tamrix::json
