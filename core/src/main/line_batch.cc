// Cutting lines in place in the bytes of a batch.
#include "main/line_batch.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

#include "base/utf8.h"
#include "sys/fd_io.h"

namespace tamrix {
namespace {

// A batch whose buffer has grown beyond this for a very long line lets it go when cleared.
constexpr std::size_t kKeptBytes = std::size_t{256} * 1024;

}  // namespace

char* LineBatch::room(std::size_t size) {
  // The buffer only grows, geometrically, which keeps a very long line's reads linear in its
  // length, and the bytes past filled_ are mere room: a reused batch clears nothing.
  if (bytes_.size() < filled_ + size) bytes_.resize(std::max(filled_ + size, 2 * bytes_.size()));
  return bytes_.data() + filled_;
}

void LineBatch::added(std::size_t size) { filled_ += size; }

bool LineBatch::keep(std::size_t begin, std::size_t end) {
  const std::string_view text(bytes_.data() + begin, end - begin);
  if (!is_valid_utf8(text)) return false;
  if (!is_blank(text)) lines_.push_back({begin, end});
  return true;
}

bool LineBatch::cut() {
  const char* data = bytes_.data();
  const std::size_t first = lines_.size();
  std::size_t begin = unended_;
  while (const void* found = std::memchr(data + searched_, '\n', filled_ - searched_)) {
    const auto newline = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    std::size_t end = newline;
    if (end > begin && data[end - 1] == '\r') --end;
    lines_.push_back({begin, end});
    begin = searched_ = newline + 1;
  }
  searched_ = filled_;
  if (lines_.size() == first) return true;
  // The lines completed here are checked as one run of bytes, terminators and all: the run is
  // valid UTF-8 exactly when each of its lines is, since "\n" and "\r" are ASCII and never sit
  // inside a sequence. One check for the lines of a read costs less than one per line; only when
  // the run is not valid is each line checked on its own, to find the first that is not.
  const bool checked =
      is_valid_utf8(std::string_view(data + unended_, lines_.back().end - unended_));
  unended_ = begin;
  // Blank lines are dropped, the others moved up in place.
  std::size_t kept = first;
  for (std::size_t i = first; i < lines_.size(); ++i) {
    const std::string_view text(data + lines_[i].begin, lines_[i].end - lines_[i].begin);
    if (!checked && !is_valid_utf8(text)) {
      lines_.resize(kept);
      unended_ = searched_ = filled_;
      return false;
    }
    if (!is_blank(text)) lines_[kept++] = lines_[i];
  }
  lines_.resize(kept);
  return true;
}

bool LineBatch::finish() {
  if (!cut()) return false;
  const std::size_t begin = unended_;
  unended_ = searched_ = filled_;
  return begin == filled_ || keep(begin, filled_);
}

void LineBatch::move_unended_to(LineBatch& next) {
  const std::size_t size = filled_ - unended_;
  std::memcpy(next.room(size), bytes_.data() + unended_, size);
  next.added(size);
  next.searched_ = searched_ - unended_;
  filled_ = searched_ = unended_;
}

std::string_view LineBatch::line(std::size_t i) const {
  return std::string_view(bytes_).substr(lines_[i].begin, lines_[i].end - lines_[i].begin);
}

void LineBatch::clear() {
  lines_.clear();
  filled_ = unended_ = searched_ = 0;
  if (bytes_.capacity() > kKeptBytes) std::string().swap(bytes_);
  if (lines_.capacity() * sizeof(Span) > kKeptBytes) std::vector<Span>().swap(lines_);
  decoder_.trim();
}

ReadStatus read_lines(int fd, LineBatch& batch, bool may_wait) {
  char* room = batch.room(kReadBytes);
  const auto got = may_wait ? sys::read_some(fd, room, kReadBytes)
                            : sys::read_without_waiting(fd, room, kReadBytes);
  if (!got.has_value() && got.error() == EAGAIN && !may_wait) return ReadStatus::kWouldWait;
  if (!got.has_value() || *got == 0) {
    static_cast<void>(batch.finish());
    return ReadStatus::kEnded;
  }
  batch.added(*got);
  return batch.cut() ? ReadStatus::kRead : ReadStatus::kEnded;
}

}  // namespace tamrix
