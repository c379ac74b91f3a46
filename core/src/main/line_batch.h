// LineBatch: request lines read straight into the buffer that a worker then answers them from.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rpc/request.h"

namespace tamrix {

// Input bytes as read, cut into lines in place. The reading thread appends reads at the end
// (room(), then added()), cuts the lines they complete (cut()), and hands the batch to a worker
// once it holds enough lines; the piece of a line not yet ended moves to the next batch
// (move_unended_to()), the only bytes ever copied. A line ends at "\n"; that "\n" is removed,
// and so is one "\r" directly before it ("a\r\r\n" gives "a\r"). Nothing else is removed.
//
// Lines that are blank (only Unicode White_Space, or nothing) are left out. A line that is not
// valid UTF-8 ends the input: cut() reports it, and neither it nor anything after it is kept.
//
// A batch also carries the decoder its lines are answered with, so that the decoder's buffers
// are reused by every batch that passes through a pool. Used by one thread at a time.
class LineBatch {
 public:
  // The bytes of a read go here: room for `size` bytes at the end of the batch.
  char* room(std::size_t size);
  // Counts `size` bytes of the room as read.
  void added(std::size_t size);
  // Cuts the lines that the bytes added since the last call complete. False when one of them
  // is not valid UTF-8; the lines before it are kept, and the batch takes nothing more.
  bool cut();
  // At end of input: the last piece without "\n", if any, counts as a line. False as cut().
  bool finish();
  // Moves the piece of a line not yet ended to `next`, which must be empty.
  void move_unended_to(LineBatch& next);

  // The lines cut so far, in input order.
  std::size_t line_count() const { return lines_.size(); }
  std::string_view line(std::size_t i) const;
  // All bytes held, unended piece included.
  std::size_t size() const { return filled_; }
  // The bytes of the piece of a line not yet ended.
  std::size_t unended_size() const { return filled_ - unended_; }
  // Empties the batch for reuse, keeping its buffers unless a very long line has grown them.
  void clear();

  RequestDecoder& decoder() { return decoder_; }

 private:
  struct Span {
    std::size_t begin;
    std::size_t end;
  };

  bool keep(std::size_t begin, std::size_t end);

  // The bytes read are the first filled_ of bytes_; the rest is room for the next read.
  std::string bytes_;
  std::size_t filled_ = 0;
  std::vector<Span> lines_;
  // Where the line not yet ended begins, and how far the bytes have been searched for "\n".
  std::size_t unended_ = 0;
  std::size_t searched_ = 0;
  RequestDecoder decoder_;
};

// Standard input is read in chunks of at most this many bytes.
inline constexpr std::size_t kReadBytes = 8192;

// What read_lines found.
enum class ReadStatus {
  kRead,       // bytes, whose lines are cut
  kWouldWait,  // nothing yet: only with may_wait false, and nothing was read
  kEnded,      // the input has ended
};

// Reads up to kReadBytes of `fd` into `batch` and cuts the lines they complete. With `may_wait`
// it waits for them; without it, a read that would wait is not made (kWouldWait), so that the
// caller can hand over what it has first. At end of input, on a read error (which counts as end
// of input) and at a line that is not valid UTF-8 it cuts what it can and returns kEnded.
ReadStatus read_lines(int fd, LineBatch& batch, bool may_wait);

}  // namespace tamrix
