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
// object's members are written as they come and reordered in place when they came out of
// order, by sorting their positions. The working memory is kept from one value to the next, so
// a Rewriter that serves many requests allocates only while its buffers grow; trim() lets go of
// buffers that a very large value has left behind. Used by one thread at a time.
class Rewriter {
 public:
  // Reads one value from `reader` at nesting level `depth` and appends its text to `out`. On a
  // fault, returns false with the fault recorded in `reader` and some text left in `out`.
  bool rewrite(Reader& reader, std::string& out, int depth);

  // Frees working memory beyond a modest size.
  void trim();

 private:
  // One member of an object being rewritten: where its text ("name":value) lies in the output,
  // and where its decoded name lies, in the output when it needs no escape, else in names_.
  struct Member {
    std::size_t begin;
    std::size_t end;
    std::size_t name;
    std::uint32_t name_size;
    bool name_in_output;
  };

  std::string_view name_of(const Member& member, const std::string& out) const;
  bool rewrite_value(Reader& reader, std::string& out, int depth);
  bool rewrite_array(Reader& reader, std::string& out, int depth);
  bool rewrite_object(Reader& reader, std::string& out, int depth);
  void reorder(std::string& out, std::size_t first_member, std::size_t body);

  // The members of the objects open at the moment, outermost first.
  std::vector<Member> members_;
  // Decoded names that differ from their written text.
  std::string names_;
  // Scratch of the string reader, of reorder's sort (positions and the names they sort by), and
  // of reorder's copy of an object's body.
  std::string unescaped_;
  std::vector<std::uint32_t> order_;
  std::vector<std::string_view> names_of_;
  std::string body_;
};

}  // namespace tamrix::json
