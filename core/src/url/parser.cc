// The URL parser's state machine, one state per case, over the bytes of UTF-8 input.
//
// The standard walks code points. Walking bytes gives the same result because every byte that
// steers the machine is ASCII, a non-ASCII code point is percent-encoded in every set as exactly
// its UTF-8 bytes, and the input is made valid UTF-8 before the walk.
#include "url/parser.h"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "base/utf8.h"
#include "url/host.h"
#include "url/percent_encoding.h"

namespace tamrix::url {
namespace {

constexpr int kEof = -1;

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// A set of bytes that ends a run (see Parser::take_run), as a table: testing a byte is one load.
class StopSet {
 public:
  constexpr explicit StopSet(std::string_view bytes) {
    for (char c : bytes) stops_[static_cast<unsigned char>(c)] = true;
  }
  constexpr bool contains(char c) const { return stops_[static_cast<unsigned char>(c)]; }

 private:
  std::array<bool, 256> stops_{};
};

constexpr StopSet kAuthorityStops("@/?#");
constexpr StopSet kSpecialAuthorityStops("@/?#\\");
constexpr StopSet kHostStops(":[]/?#");
constexpr StopSet kSpecialHostStops(":[]/?#\\");
constexpr StopSet kFileHostStops("/\\?#");
constexpr StopSet kPathStops("/?#");
constexpr StopSet kSpecialPathStops("/\\?#");
constexpr StopSet kOpaquePathStops("?# ");
constexpr StopSet kQueryStops("#");
constexpr StopSet kNoStops("");

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

// Trims leading and trailing C0 controls and spaces, drops tabs and newlines, and replaces
// ill-formed UTF-8. Returns `input` itself when nothing needs changing, otherwise a view of
// `storage`.
std::string_view preprocess(std::string_view input, std::string& storage) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
    input.remove_prefix(1);
  }
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
    input.remove_suffix(1);
  }
  bool has_tab_or_newline = false;
  bool is_ascii = true;
  for (char c : input) {
    has_tab_or_newline |= c == '\t' || c == '\n' || c == '\r';
    is_ascii &= static_cast<unsigned char>(c) < 0x80;
  }
  const bool valid = is_ascii || is_valid_utf8(input);
  if (!has_tab_or_newline && valid) return input;
  std::string kept;
  kept.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') kept += c;
  }
  storage = valid ? std::move(kept) : replace_invalid_utf8(kept);
  return storage;
}

}  // namespace

// One run of the basic URL parser. The members mirror the standard's variables; `pointer_` is
// signed because some states step back before the first byte.
class Parser {
 public:
  Parser(std::string_view input, const Url* base) : input_(input), base_(base) {}

  Result<Url, ParseFailure> run();

 private:
  // Returns a failure to end the parse, or nothing to go on.
  std::optional<ParseFailure> step(int c);

  bool remaining_starts_with(char c) const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() && input_[next] == c;
  }
  // The input from the current byte to the end.
  std::string_view from_pointer() const {
    const auto at = static_cast<std::size_t>(pointer_);
    return at < input_.size() ? input_.substr(at) : std::string_view();
  }
  bool special() const { return special_; }
  // The current byte and those after it up to, not including, the next byte of `stops` (or the
  // end), leaving the pointer on the last byte taken. States that treat all but a few bytes alike
  // take such a run at once instead of byte by byte.
  std::string_view take_run(const StopSet& stops) {
    const auto start = static_cast<std::size_t>(pointer_);
    std::size_t end = start + 1;
    while (end < input_.size() && !stops.contains(input_[end])) ++end;
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
    return input_.substr(start, end - start);
  }
  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_ = is_special_scheme(url_.scheme_);
  }
  void shorten_path();
  // The first path segment of the base, "" when its path is empty.
  std::string_view base_first_segment() const;
  void copy_base_authority() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }
  void append_encoded(std::string& out, int c, EncodeSet set) const {
    const char byte = static_cast<char>(c);
    append_percent_encoded(out, std::string_view(&byte, 1), set);
  }

  std::string_view input_;
  const Url* base_;
  Url url_;
  bool special_ = false;
  State state_ = State::kSchemeStart;
  std::string buffer_;
  std::ptrdiff_t pointer_ = 0;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

void Parser::shorten_path() {
  std::string& path = url_.path_;
  // A lone drive letter ("file:///C:") is the root of a Windows path; ".." stops there.
  if (url_.scheme_ == "file" && path.size() == 3 &&
      is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
    return;
  }
  const std::size_t last_slash = path.rfind('/');
  if (last_slash != std::string::npos) path.resize(last_slash);
}

std::string_view Parser::base_first_segment() const {
  const std::string_view path = base_->path_;
  if (path.empty()) return path;
  const std::size_t end = path.find('/', 1);
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

Result<Url, ParseFailure> Parser::run() {
  const auto size = static_cast<std::ptrdiff_t>(input_.size());
  for (;; ++pointer_) {
    const int c = pointer_ < size
                      ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)])
                      : kEof;
    if (const std::optional<ParseFailure> failure = step(c)) return unexpected(*failure);
    if (pointer_ >= size) break;
  }
  return std::move(url_);
}

std::optional<ParseFailure> Parser::step(int c) {
  const bool is_end_of_authority =
      c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  switch (state_) {
    case State::kSchemeStart:
      if (is_ascii_alpha(c)) {
        buffer_ += to_ascii_lower(static_cast<char>(c));
        state_ = State::kScheme;
      } else {
        state_ = State::kNoScheme;
        --pointer_;
      }
      break;

    case State::kScheme:
      if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
        buffer_ += to_ascii_lower(static_cast<char>(c));
      } else if (c == ':') {
        set_scheme(std::move(buffer_));
        buffer_.clear();
        if (url_.scheme_ == "file") {
          state_ = State::kFile;
        } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
          state_ = State::kSpecialRelativeOrAuthority;
        } else if (special()) {
          state_ = State::kSpecialAuthoritySlashes;
        } else if (remaining_starts_with('/')) {
          state_ = State::kPathOrAuthority;
          ++pointer_;
        } else {
          url_.opaque_path_ = true;
          state_ = State::kOpaquePath;
        }
      } else {
        // Not a scheme after all ("a/b:c"): start over from the first byte as a relative URL.
        buffer_.clear();
        state_ = State::kNoScheme;
        pointer_ = -1;
      }
      break;

    case State::kNoScheme:
      if (base_ == nullptr || (base_->opaque_path_ && c != '#')) {
        return ParseFailure::kMissingScheme;
      }
      if (base_->opaque_path_) {
        set_scheme(base_->scheme_);
        url_.path_ = base_->path_;
        url_.opaque_path_ = true;
        url_.query_ = base_->query_;
        url_.fragment_.emplace();
        state_ = State::kFragment;
      } else if (base_->scheme_ != "file") {
        state_ = State::kRelative;
        --pointer_;
      } else {
        state_ = State::kFile;
        --pointer_;
      }
      break;

    case State::kSpecialRelativeOrAuthority:
      if (c == '/' && remaining_starts_with('/')) {
        state_ = State::kSpecialAuthorityIgnoreSlashes;
        ++pointer_;
      } else {
        state_ = State::kRelative;
        --pointer_;
      }
      break;

    case State::kPathOrAuthority:
      if (c == '/') {
        state_ = State::kAuthority;
      } else {
        state_ = State::kPath;
        --pointer_;
      }
      break;

    case State::kRelative:
      set_scheme(base_->scheme_);
      if (c == '/' || (special() && c == '\\')) {
        state_ = State::kRelativeSlash;
      } else {
        copy_base_authority();
        url_.path_ = base_->path_;
        url_.query_ = base_->query_;
        if (c == '?') {
          url_.query_.emplace();
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment_.emplace();
          state_ = State::kFragment;
        } else if (c != kEof) {
          url_.query_.reset();
          shorten_path();
          state_ = State::kPath;
          --pointer_;
        }
      }
      break;

    case State::kRelativeSlash:
      if (special() && (c == '/' || c == '\\')) {
        state_ = State::kSpecialAuthorityIgnoreSlashes;
      } else if (c == '/') {
        state_ = State::kAuthority;
      } else {
        copy_base_authority();
        state_ = State::kPath;
        --pointer_;
      }
      break;

    case State::kSpecialAuthoritySlashes:
      state_ = State::kSpecialAuthorityIgnoreSlashes;
      if (c == '/' && remaining_starts_with('/')) {
        ++pointer_;
      } else {
        --pointer_;
      }
      break;

    case State::kSpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::kAuthority;
        --pointer_;
      }
      break;

    case State::kAuthority:
      if (c == '@') {
        // Only the last "@" ends the user info; earlier ones belong to it.
        if (at_sign_seen_) buffer_.insert(0, "%40");
        at_sign_seen_ = true;
        for (char byte : buffer_) {
          if (byte == ':' && !password_token_seen_) {
            password_token_seen_ = true;
            continue;
          }
          append_encoded(password_token_seen_ ? url_.password_ : url_.username_,
                         static_cast<unsigned char>(byte), EncodeSet::kUserinfo);
        }
        buffer_.clear();
      } else if (is_end_of_authority) {
        if (at_sign_seen_ && buffer_.empty()) return ParseFailure::kHostMissing;
        // Read the host again from its start, now that the user info is known to be behind us.
        pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::kHost;
      } else {
        buffer_ += take_run(special() ? kSpecialAuthorityStops : kAuthorityStops);
      }
      break;

    case State::kHost:
      if (c == ':' && !inside_brackets_) {
        if (buffer_.empty()) return ParseFailure::kHostMissing;
        Result<Host, ParseFailure> host = parse_host(buffer_, !special());
        if (!host) return host.error();
        url_.host_ = std::move(host->serialized);
        buffer_.clear();
        state_ = State::kPort;
      } else if (is_end_of_authority) {
        --pointer_;
        if (special() && buffer_.empty()) return ParseFailure::kHostMissing;
        Result<Host, ParseFailure> host = parse_host(buffer_, !special());
        if (!host) return host.error();
        url_.host_ = std::move(host->serialized);
        buffer_.clear();
        state_ = State::kPathStart;
      } else if (c == '[' || c == ']') {
        inside_brackets_ = c == '[';
        buffer_ += static_cast<char>(c);
      } else {
        buffer_ += take_run(special() ? kSpecialHostStops : kHostStops);
      }
      break;

    case State::kPort:
      if (is_ascii_digit(c)) {
        buffer_ += static_cast<char>(c);
      } else if (is_end_of_authority) {
        if (!buffer_.empty()) {
          unsigned long port = 0;
          for (char digit : buffer_) {
            port = port * 10 + static_cast<unsigned long>(digit - '0');
            if (port > 65535) return ParseFailure::kPortOutOfRange;
          }
          const auto value = static_cast<std::uint16_t>(port);
          if (value == default_port(url_.scheme_)) {
            url_.port_.reset();
          } else {
            url_.port_ = value;
          }
          buffer_.clear();
        }
        state_ = State::kPathStart;
        --pointer_;
      } else {
        return ParseFailure::kInvalidPort;
      }
      break;

    case State::kFile:
      set_scheme("file");
      url_.host_.emplace();
      if (c == '/' || c == '\\') {
        state_ = State::kFileSlash;
      } else if (base_ != nullptr && base_->scheme_ == "file") {
        url_.host_ = base_->host_;
        url_.path_ = base_->path_;
        url_.query_ = base_->query_;
        if (c == '?') {
          url_.query_.emplace();
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment_.emplace();
          state_ = State::kFragment;
        } else if (c != kEof) {
          url_.query_.reset();
          // A relative reference that starts with a drive letter replaces the whole path.
          if (!starts_with_windows_drive_letter(from_pointer())) {
            shorten_path();
          } else {
            url_.path_.clear();
          }
          state_ = State::kPath;
          --pointer_;
        }
      } else {
        state_ = State::kPath;
        --pointer_;
      }
      break;

    case State::kFileSlash:
      if (c == '/' || c == '\\') {
        state_ = State::kFileHost;
      } else {
        if (base_ != nullptr && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          // "/x" against "file:///C:/a" stays on drive C.
          const std::string_view drive = base_first_segment();
          if (!starts_with_windows_drive_letter(from_pointer()) &&
              is_normalized_windows_drive_letter(drive)) {
            url_.path_ += '/';
            url_.path_ += drive;
          }
        }
        state_ = State::kPath;
        --pointer_;
      }
      break;

    case State::kFileHost:
      if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
        --pointer_;
        if (is_windows_drive_letter(buffer_)) {
          // "file://C:/x" has no host: the drive letter is the first path segment, and the
          // path state takes it over from the buffer.
          state_ = State::kPath;
        } else if (buffer_.empty()) {
          url_.host_.emplace();
          state_ = State::kPathStart;
        } else {
          Result<Host, ParseFailure> host = parse_host(buffer_, false);
          if (!host) return host.error();
          if (host->serialized == "localhost") host->serialized.clear();
          url_.host_ = std::move(host->serialized);
          buffer_.clear();
          state_ = State::kPathStart;
        }
      } else {
        buffer_ += take_run(kFileHostStops);
      }
      break;

    case State::kPathStart:
      if (special()) {
        state_ = State::kPath;
        if (c != '/' && c != '\\') --pointer_;
      } else if (c == '?') {
        url_.query_.emplace();
        state_ = State::kQuery;
      } else if (c == '#') {
        url_.fragment_.emplace();
        state_ = State::kFragment;
      } else if (c != kEof) {
        state_ = State::kPath;
        if (c != '/') --pointer_;
      }
      break;

    case State::kPath:
      if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
        const bool slash = c == '/' || (special() && c == '\\');
        if (is_double_dot_segment(buffer_)) {
          shorten_path();
          // "/a/.." ends in a directory, so its path is "/", not nothing.
          if (!slash) url_.path_ += '/';
        } else if (is_single_dot_segment(buffer_)) {
          if (!slash) url_.path_ += '/';
        } else {
          if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
            buffer_[1] = ':';
          }
          url_.path_ += '/';
          url_.path_ += buffer_;
        }
        buffer_.clear();
        if (c == '?') {
          url_.query_.emplace();
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment_.emplace();
          state_ = State::kFragment;
        }
      } else {
        append_percent_encoded(buffer_, take_run(special() ? kSpecialPathStops : kPathStops),
                               EncodeSet::kPath);
      }
      break;

    case State::kOpaquePath:
      if (c == '?') {
        url_.query_.emplace();
        state_ = State::kQuery;
      } else if (c == '#') {
        url_.fragment_.emplace();
        state_ = State::kFragment;
      } else if (c == ' ') {
        // A space right before the query or fragment would be lost to trimming once the URL is
        // serialised and read back without them.
        if (remaining_starts_with('?') || remaining_starts_with('#')) {
          url_.path_ += "%20";
        } else {
          url_.path_ += ' ';
        }
      } else if (c != kEof) {
        append_percent_encoded(url_.path_, take_run(kOpaquePathStops), EncodeSet::kC0Control);
      }
      break;

    case State::kQuery:
      // UTF-8 is stateless, so the query is encoded as it is read rather than at its end.
      if (c == '#') {
        url_.fragment_.emplace();
        state_ = State::kFragment;
      } else if (c != kEof) {
        append_percent_encoded(*url_.query_, take_run(kQueryStops),
                               special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
      }
      break;

    case State::kFragment:
      if (c != kEof)
        append_percent_encoded(*url_.fragment_, take_run(kNoStops), EncodeSet::kFragment);
      break;
  }
  return std::nullopt;
}

Result<Url, ParseFailure> parse(std::string_view input, const Url* base) {
  std::string storage;
  const std::string_view text = preprocess(input, storage);
  return Parser(text, base).run();
}

}  // namespace tamrix::url
