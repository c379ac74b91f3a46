// Url's serialisations, its origin and query extension.
#include "url/url.h"

#include "base/result.h"
#include "url/form_urlencoded.h"
#include "url/parser.h"

namespace tamrix::url {

// Turns the stored components of a Url back into strings, works out its origin and extends its
// query. href() joins the components in order and puts the marks between them, while the smaller
// accessors return one component each. The optionals carry presence, so an empty host, query or
// fragment stays distinct from an absent one until hostname(), search() or hash() merges the two.
// Schemes are compared exactly, so the free functions expect lower case.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "file" || scheme == "ws" ||
         scheme == "wss" || scheme == "ftp";
}

std::string Url::protocol() const { return scheme_ + ":"; }

std::optional<std::string_view> Url::host() const {
  if (!host_) return std::nullopt;
  return std::string_view(*host_);
}

// The view points into this Url's own host, so it must not outlive the Url.
std::string_view Url::hostname() const { return host_ ? std::string_view(*host_) : ""; }

std::optional<std::string_view> Url::query() const {
  if (!query_) return std::nullopt;
  return std::string_view(*query_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!fragment_) return std::nullopt;
  return std::string_view(*fragment_);
}

std::string Url::search() const {
  if (!query_ || query_->empty()) return "";
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return "";
  return "#" + *fragment_;
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::href() const {
  std::string out;
  // The constants leave room for "://", for ":" and "@" around the password, and for ":" with a
  // port of up to five digits.
  out.reserve(scheme_.size() + 3 + username_.size() + password_.size() + 2 +
              (host_ ? host_->size() : 0) + 6 + path_.size() + (query_ ? query_->size() + 1 : 0) +
              (fragment_ ? fragment_->size() + 1 : 0));
  out += scheme_;
  out += ':';
  if (host_) {
    out += "//";
    // A password alone still needs the "@" part: an empty username with password "p" gives ":p@".
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += *host_;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.starts_with("//")) {
    // Without a host, a path whose first segment is empty would read back as "//host"; "/." in
    // front keeps it a path.
    out += "/.";
  }
  out += path_;
  // Tests presence, not emptiness, so "foo:bar?#" keeps both marks, although search() and hash()
  // return "" for it.
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob: URL made from a web page carries that page's URL in its path; the origin is that
    // URL's, but only for the schemes that can create blobs.
    const Result<Url, ParseFailure> inner = parse(path_);
    if (inner &&
        (inner->scheme_ == "http" || inner->scheme_ == "https" || inner->scheme_ == "file")) {
      // The inner scheme is not "blob" here, so the recursion ends after one step; a file URL
      // inside still yields "null".
      return inner->origin();
    }
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    std::string out = scheme_ + "://" + std::string(hostname());
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
    return out;
  }
  return "null";
}

void append_query_pair(Url& url, std::string_view name, std::string_view value) {
  // Either way this refers to the string stored in the Url, not a copy. An absent query is created
  // empty, so it then behaves like a bare "?" and gets no leading "&".
  std::string& query = url.query_ ? *url.query_ : url.query_.emplace();
  if (!query.empty()) query += '&';
  query += form_urlencode(name);
  query += '=';
  // `value` is read after the query has grown, so it must not be a view into that same query,
  // whose text may have moved.
  query += form_urlencode(value);
}

}  // namespace tamrix::url
