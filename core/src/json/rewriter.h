// json::Rewriter: reads a JSON value and writes it at once in the writer's form, with no tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"

namespace tamrix::json {

// Rewrites values from a Reader into compact text in the writer's form: the text that
// write(v, out) gives for the value v that reader.read_value(v, depth) reads, members of every
// object in byte order of their names and, for a repeated name, only its last member. Faults
// and their columns are those of read_value, which stays the reference for both.
//
// No value tree is built: scalars are copied (or converted, where their text changes), and an
// object's members are written as they come. An object whose members came out of order is
// sorted at its close, by the positions of its members, but its text is not moved then: the
// sorted order is recorded, and once the whole value has been read its text is written once
// more, each such object in its order, to a scratch buffer that then takes its place. So each
// byte moves twice however deep it lies, not twice for every object out of order around it.
// Names are compared by their first 8 bytes as a number, and by their bytes only when those are
// equal. The working memory is kept from one value to the next, so a Rewriter that serves many
// requests allocates only while its buffers grow; trim() lets go of buffers that a very large
// value has left behind. Used by one thread at a time.
class Rewriter {
 public:
  // Reads one value from `reader` at nesting level `depth` and appends its text to `out`. On a
  // fault, returns false with the fault recorded in `reader` and some text left in `out`.
  bool rewrite(Reader& reader, std::string& out, int depth);

  // Frees working memory beyond a modest size.
  void trim();

 private:
  // One member of an object being read: where its text ("name":value) lies in the output, where
  // its decoded name lies (in the output when it needs no escape, else in names_), the name's
  // first 8 bytes as a big-endian number (zero padded, so that numbers compare as the bytes do),
  // and the reordered objects recorded while its value was read: orders_[first_order, end_order).
  struct Member {
    std::size_t begin;
    std::size_t end;
    std::size_t name;
    std::uint64_t prefix;
    std::uint32_t name_size;
    std::uint32_t first_order;
    std::uint32_t end_order;
    bool name_in_output;
  };

  // An object whose members are to be written in another order than they came: its text in the
  // output, from '{' to '}', its members in their order (pieces_[first_piece, end_piece), the
  // last of each repeated name alone), and how many of the records before it lie inside it.
  struct Order {
    std::size_t begin;
    std::size_t end;
    std::uint32_t first_piece;
    std::uint32_t end_piece;
    std::uint32_t inner;
  };

  // A member of a reordered object, in its place in the order.
  struct Piece {
    std::size_t begin;
    std::size_t end;
    std::uint32_t first_order;
    std::uint32_t end_order;
  };

  // A member's place in the object as the sort sees it.
  struct SortKey {
    std::uint64_t prefix;
    std::uint32_t index;
  };

  std::string_view name_of(const Member& member, const std::string& out) const;
  bool rewrite_value(Reader& reader, std::string& out, int depth);
  bool rewrite_array(Reader& reader, std::string& out, int depth);
  bool rewrite_object(Reader& reader, std::string& out, int depth);
  void record_order(const std::string& out, std::size_t first_member, std::size_t begin);
  void write_range(const std::string& out, std::size_t begin, std::size_t end,
                   std::uint32_t first_order, std::uint32_t end_order);
  void write_object(const std::string& out, std::uint32_t order);
  void copy(const std::string& out, std::size_t begin, std::size_t end);

  // The members of the objects open at the moment, outermost first.
  std::vector<Member> members_;
  // Decoded names that differ from their written text.
  std::string names_;
  // The reordered objects of the value being read, each after those inside it, and their members.
  std::vector<Order> orders_;
  std::vector<Piece> pieces_;
  // Scratch of the string reader, of the sort, of write_range's walk, and the value's text as
  // written again in order.
  std::string unescaped_;
  std::vector<SortKey> keys_;
  std::vector<std::uint32_t> inside_;
  std::string ordered_;
  // Where write_range writes next in ordered_.
  char* to_ = nullptr;
};

}  // namespace tamrix::json
