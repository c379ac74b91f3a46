// Url: a parsed URL record of the WHATWG URL Standard and its serialisations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamrix::url {

class Parser;

// A URL as the parser leaves it: every component already normalised (scheme and domains in lower
// case, default port dropped, "." and ".." segments resolved, reserved bytes percent-encoded), so
// the serialisations below are plain concatenations. Built only by `parse` (url/parser.h).
//
// A Url is a value: copies are independent, and const member functions may run concurrently.
class Url {
 public:
  // The scheme in lower case, without ":": "https".
  std::string_view scheme() const { return scheme_; }
  // The scheme followed by ":": "https:".
  std::string protocol() const;
  std::string_view username() const { return username_; }
  std::string_view password() const { return password_; }
  // The serialised host without the port ("example.com", "127.0.0.1", "[::1]", "" for the empty
  // host of "file:///"), or nothing when the URL has no host ("mailto:a@b").
  std::optional<std::string_view> host() const;
  // The serialised host, or "" when there is none.
  std::string_view hostname() const;
  // The port, or nothing when it is absent or the scheme's default (443 for https).
  std::optional<std::uint16_t> port() const { return port_; }
  // The path: "/a/b" for a hierarchical path, the text after the scheme for an opaque one.
  std::string_view pathname() const { return path_; }
  // The query without "?", or nothing when the URL has none; "" for a URL ending in "?".
  std::optional<std::string_view> query() const;
  // The fragment without "#", or nothing when the URL has none.
  std::optional<std::string_view> fragment() const;
  // "?" and the query, or "" when the query is absent or empty.
  std::string search() const;
  // "#" and the fragment, or "" when the fragment is absent or empty.
  std::string hash() const;
  // The whole URL, normalised: "https://example.com/a?b#c".
  std::string href() const;
  // The origin in ASCII form: "scheme://host[:port]" for ftp, http, https, ws and wss; the origin
  // of the embedded URL for a blob: URL whose path is an http, https or file URL; "null" for every
  // other (opaque) origin, file URLs included.
  std::string origin() const;
  // True when the path is a single opaque string ("mailto:a@b", "data:,x") rather than segments.
  bool has_opaque_path() const { return opaque_path_; }
  // True for the schemes with special parsing: ftp, file, http, https, ws and wss.
  bool is_special() const;

 private:
  friend class Parser;
  Url() = default;

  friend void append_query_pair(Url& url, std::string_view name, std::string_view value);

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  // A hierarchical path is kept serialised, each segment preceded by "/", so removing the last
  // segment is a truncation and copying a base's path is one string copy.
  std::string path_;
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Appends the pair name=value, both form-urlencoded (a space becomes "+"), to the URL's query. The
// existing query stays byte for byte as it is; "&" separates the pair from it when it is not
// empty; the fragment stays after the query. So "?user_code=ABCD-EFGH" becomes
// "?user_code=ABCD-EFGH&client=desktop", no query becomes "?client=desktop", and a bare "?" becomes
// "?client=desktop".
void append_query_pair(Url& url, std::string_view name, std::string_view value);

// The default port of a special scheme (80 for "http"), or nothing.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// True for ftp, file, http, https, ws and wss.
bool is_special_scheme(std::string_view scheme);

}  // namespace tamrix::url
