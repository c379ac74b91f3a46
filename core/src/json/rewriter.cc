// The Rewriter: values copied from the reader to compact text, objects put in order once read.
#include "json/rewriter.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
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

// The bytes of a name that its prefix holds.
constexpr std::size_t kPrefixBytes = 8;

std::uint64_t load_big_endian(const char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// The first 8 bytes of the `size` bytes at `name` as a big-endian number, zero padded when
// there are fewer: numbers compare as the bytes do, unsigned. `buffer` is where the name's
// buffer starts; a short name is read as the 8 bytes that end with it when they lie inside.
std::uint64_t prefix_of(const char* name, std::size_t size, const char* buffer) {
  if (size >= kPrefixBytes) return load_big_endian(name);
  if (size == 0) return 0;
  const std::size_t padding = (kPrefixBytes - size) * 8;
  if (static_cast<std::size_t>(name - buffer) + size >= kPrefixBytes) {
    return load_big_endian(name + size - kPrefixBytes) << padding;
  }
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < size; ++i) word = (word << 8) | static_cast<unsigned char>(name[i]);
  return word << padding;
}

// The 8 bytes of a name from byte 8 on, zero padded as prefix_of pads: the name has more than 8.
std::uint64_t second_word(std::string_view name) {
  if (name.size() >= 2 * kPrefixBytes) return load_big_endian(name.data() + kPrefixBytes);
  const std::size_t padding = (2 * kPrefixBytes - name.size()) * 8;
  return load_big_endian(name.data() + name.size() - kPrefixBytes) << padding;
}

// Byte order of two names whose prefixes are equal. Where a name ends within the bytes compared,
// it is the start of the other and the shorter comes first. Names that share their first 16
// bytes go on with memcmp.
bool rest_less(std::string_view a, std::string_view b) {
  if (a.size() <= kPrefixBytes || b.size() <= kPrefixBytes) return a.size() < b.size();
  const std::uint64_t a_word = second_word(a);
  const std::uint64_t b_word = second_word(b);
  if (a_word != b_word) return a_word < b_word;
  if (a.size() <= 2 * kPrefixBytes || b.size() <= 2 * kPrefixBytes) return a.size() < b.size();
  return a.substr(2 * kPrefixBytes) < b.substr(2 * kPrefixBytes);
}

}  // namespace

std::string_view Rewriter::name_of(const Member& member, const std::string& out) const {
  const std::string& buffer = member.name_in_output ? out : names_;
  return {buffer.data() + member.name, member.name_size};
}

bool Rewriter::rewrite(Reader& reader, std::string& out, int depth) {
  // A fault may have left the lists of an earlier value half filled.
  members_.clear();
  names_.clear();
  orders_.clear();
  pieces_.clear();
  const std::size_t begin = out.size();
  if (!rewrite_value(reader, out, depth)) return false;
  if (orders_.empty()) return true;
  // The text in order is never longer than the text read: a repeated name only drops members.
  ordered_.resize(out.size() - begin);
  to_ = ordered_.data();
  write_range(out, begin, out.size(), 0, static_cast<std::uint32_t>(orders_.size()));
  assert(to_ <= ordered_.data() + ordered_.size());
  out.replace(begin, out.size() - begin, ordered_.data(),
              static_cast<std::size_t>(to_ - ordered_.data()));
  return true;
}

void Rewriter::trim() {
  trim_to(members_, kKeptBytes);
  trim_to(names_, kKeptBytes);
  trim_to(orders_, kKeptBytes);
  trim_to(pieces_, kKeptBytes);
  trim_to(unescaped_, kKeptBytes);
  trim_to(keys_, kKeptBytes);
  trim_to(inside_, kKeptBytes);
  trim_to(ordered_, kKeptBytes);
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
  const std::size_t begin = out.size();
  out += '{';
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
    // A literal without escapes was copied as it is: its written name is the decoded one. A name
    // with escapes is kept decoded, which costs a copy only for the few names that have them.
    const std::size_t written = out.size() - member.begin - 2;
    member.name_in_output = unescaped_.empty();
    if (member.name_in_output) {
      member.name = member.begin + 1;
      member.name_size = static_cast<std::uint32_t>(written);
      member.prefix = prefix_of(out.data() + member.name, written, out.data());
    } else {
      member.name = names_.size();
      member.name_size = static_cast<std::uint32_t>(unescaped_.size());
      names_ += unescaped_;
      member.prefix = prefix_of(names_.data() + member.name, unescaped_.size(), names_.data());
    }
    if (!first && in_order) {
      const Member& last = members_.back();
      in_order =
          last.prefix < member.prefix ||
          (last.prefix == member.prefix && rest_less(name_of(last, out), name_of(member, out)));
    }
    if (!reader.read_colon()) return false;
    out += ':';
    member.first_order = static_cast<std::uint32_t>(orders_.size());
    if (!rewrite_value(reader, out, depth + 1)) return false;
    member.end = out.size();
    member.end_order = static_cast<std::uint32_t>(orders_.size());
    members_.push_back(member);
  }
  out += '}';
  if (!in_order) record_order(out, first_member, begin);
  members_.resize(first_member);
  return true;
}

// Sorts the members of the object just closed, which starts at `begin`, by name, and records
// the order in which they are to be written: byte order of their names, only the last of each
// repeated name, as json::Object keeps them.
void Rewriter::record_order(const std::string& out, std::size_t first_member, std::size_t begin) {
  const std::size_t count = members_.size() - first_member;
  const Member* members = members_.data() + first_member;
  // The names themselves are looked at only when prefixes are equal.
  const auto by_name = [&](const SortKey& a, const SortKey& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return rest_less(name_of(members[a.index], out), name_of(members[b.index], out));
  };
  // The keys only grow, so that the sort of each object starts without touching them.
  if (keys_.size() < count) keys_.resize(count);
  SortKey* const keys = keys_.data();
  if (count <= kInsertionSortMembers) {
    // Insertion sort: stable, no allocation, and fastest for the few members objects usually
    // have; std::stable_sort allocates a buffer every time.
    for (std::size_t i = 0; i < count; ++i) {
      const SortKey moving{members[i].prefix, static_cast<std::uint32_t>(i)};
      std::size_t j = i;
      for (; j > 0 && by_name(moving, keys[j - 1]); --j) keys[j] = keys[j - 1];
      keys[j] = moving;
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      keys[i] = SortKey{members[i].prefix, static_cast<std::uint32_t>(i)};
    }
    std::stable_sort(keys, keys + count, by_name);
  }
  Order order{};
  order.begin = begin;
  order.end = out.size();
  order.first_piece = static_cast<std::uint32_t>(pieces_.size());
  for (std::size_t i = 0; i < count; ++i) {
    // Among equal names the stable sort keeps input order: the last one wins.
    const Member& m = members[keys[i].index];
    if (i + 1 < count && keys[i].prefix == keys[i + 1].prefix &&
        name_of(m, out) == name_of(members[keys[i + 1].index], out)) {
      continue;
    }
    pieces_.push_back(Piece{m.begin, m.end, m.first_order, m.end_order});
  }
  order.end_piece = static_cast<std::uint32_t>(pieces_.size());
  // Everything recorded since the object opened lies inside it.
  order.inner = static_cast<std::uint32_t>(orders_.size()) - members[0].first_order;
  orders_.push_back(order);
}

// Appends out[begin, end) to ordered_, the reordered objects among orders_[first_order,
// end_order) (all of which lie inside the range) written in their order.
void Rewriter::write_range(const std::string& out, std::size_t begin, std::size_t end,
                           std::uint32_t first_order, std::uint32_t end_order) {
  // The outermost of them, found from the last, which closed after all inside it.
  const std::size_t base = inside_.size();
  for (std::uint32_t i = end_order; i > first_order;) {
    --i;
    inside_.push_back(i);
    i -= orders_[i].inner;
  }
  const std::size_t top = inside_.size();
  std::size_t at = begin;
  for (std::size_t k = top; k > base; --k) {
    const std::uint32_t index = inside_[k - 1];
    copy(out, at, orders_[index].begin);
    write_object(out, index);
    at = orders_[index].end;
  }
  copy(out, at, end);
  inside_.resize(base);
}

void Rewriter::copy(const std::string& out, std::size_t begin, std::size_t end) {
  std::memcpy(to_, out.data() + begin, end - begin);
  to_ += end - begin;
}

void Rewriter::write_object(const std::string& out, std::uint32_t order) {
  const Order& object = orders_[order];
  *to_++ = '{';
  for (std::uint32_t p = object.first_piece; p < object.end_piece; ++p) {
    if (p != object.first_piece) *to_++ = ',';
    const Piece& piece = pieces_[p];
    if (piece.first_order == piece.end_order) {
      copy(out, piece.begin, piece.end);
    } else {
      write_range(out, piece.begin, piece.end, piece.first_order, piece.end_order);
    }
  }
  *to_++ = '}';
}

}  // namespace tamrix::json
