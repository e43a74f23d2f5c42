#include "shell/url.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "url_parts.hpp"

namespace shell {
namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !ascii_letter(scheme.front())) return false;
  return std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return ascii_letter(c) || ascii_digit(c) || c == '+' || c == '-' || c == '.';
  });
}

// One look-up a byte: hosts are read for every call a page makes.
constexpr std::array<bool, 256> forbidden_host_bytes = [] {
  std::array<bool, 256> bytes{};
  // Control characters and the space.
  for (unsigned c = 0; c <= 0x20; ++c) bytes[c] = true;
  for (const char c : std::string_view("\x7f/\\?#@<>^|%'\""))
    bytes[static_cast<unsigned char>(c)] = true;
  return bytes;
}();

bool forbidden_in_host(unsigned char c) { return forbidden_host_bytes[c]; }

bool clean_path(std::string_view path) {
  // Refuses control characters, the space and DEL; other bytes pass, those of UTF-8 text included.
  return std::none_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

// The first position of one of `set` in `text`, or npos; a plain loop, several times quicker
// than find_first_of on the short texts of addresses.
template <std::size_t N>
std::size_t find_any(std::string_view text, const char (&set)[N]) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // j + 1 < N leaves out the literal's terminating NUL.
    for (std::size_t j = 0; j + 1 < N; ++j) {
      if (text[i] == set[j]) return i;
    }
  }
  return std::string_view::npos;
}

// Removes "." and ".." segments of an absolute path.
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t pos = 1;  // path begins with '/'
  bool trailing_slash = false;
  // The end itself is included so that the empty segment after a final slash is seen; without it
  // "/a/" would become "/a".
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(pos, end - pos);
    bool last = end == path.size();
    if (segment == ".") {
      // A final dot segment names a folder, so the slash stays: "/a/b/.." gives "/a/".
      trailing_slash = last;
    } else if (segment == "..") {
      if (!out.empty()) out.pop_back();
      trailing_slash = last;
    } else {
      out.push_back(segment);
      trailing_slash = false;
    }
    pos = end + 1;
  }
  std::string result;
  for (auto segment : out) {
    result += '/';
    result += segment;
  }
  if (trailing_slash || result.empty()) result += '/';
  return result;
}

}  // namespace

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;  // the common case, at memcmp's speed
  return std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Takes the scheme in either case, since the views from read_url are not lowered. Other schemes
// have no default.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (equal_ignoring_ascii_case(scheme, "http") || equal_ignoring_ascii_case(scheme, "ws")) {
    return 80;
  }
  if (equal_ignoring_ascii_case(scheme, "https") || equal_ignoring_ascii_case(scheme, "wss")) {
    return 443;
  }
  return std::nullopt;
}

// The parts are views into text and live only as long as it does. `why` may be null and is written
// only on failure.
std::optional<UrlParts> read_url(std::string_view text, std::string_view* why) {
  auto fail = [why](std::string_view reason) -> std::optional<UrlParts> {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return fail("no scheme");
  UrlParts parts;
  parts.scheme = text.substr(0, colon);
  if (!valid_scheme(parts.scheme)) return fail("bad scheme");
  std::string_view rest = text.substr(colon + 1);
  // Turns away addresses such as about:blank and data:, which site_strip_for then names by their
  // beginning.
  if (!rest.starts_with("//")) return fail("no authority");
  rest.remove_prefix(2);

  // The authority is cut off first, so a ':' or '@' in the path, query or fragment is not taken
  // for part of it. Without a delimiter everything left is authority.
  const std::size_t authority_end = find_any(rest, "/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) return fail("user information not allowed");

  std::string_view port;  // ":digits", or empty
  // The colons inside a bracketed IPv6 address do not start a port, so the port is looked for only
  // after the ']'.
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail("unterminated IPv6 address");
    parts.host = authority.substr(0, close + 1);
    port = authority.substr(close + 1);
    if (!port.empty() && port.front() != ':') return fail("bad port");
  } else {
    const std::size_t port_colon = authority.rfind(':');
    parts.host = authority.substr(0, port_colon);
    if (port_colon != std::string_view::npos) port = authority.substr(port_colon);
    if (std::any_of(parts.host.begin(), parts.host.end(),
                    [](char c) { return forbidden_in_host(static_cast<unsigned char>(c)); })) {
      return fail("forbidden character in host");
    }
  }
  if (parts.host.empty()) return fail("empty host");
  // A lone ":" counts as no port.
  if (port.size() > 1) {
    unsigned value = 0;
    const std::string_view digits = port.substr(1);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character that is no digit, so the end must be checked as
    // well: "80x" reads as 80 but is refused. 65536 is refused by the range.
    if (error != std::errc{} || end != digits.data() + digits.size() || value > 65535) {
      return fail("bad port");
    }
    parts.port = static_cast<std::uint16_t>(value);
  }

  // The fragment goes first because it may itself contain a '?'.
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    parts.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    parts.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  if (!clean_path(rest)) return fail("control character or space in path");
  parts.path = rest;
  return parts;
}

// Scheme "HTTPS" with port 443 and path "/a/../b" is stored as "https", no port and "/b". The
// error repeats the text along with read_url's reason.
Result<Url> Url::parse(std::string_view text) {
  std::string_view why;
  const std::optional<UrlParts> parts = read_url(text, &why);
  if (!parts) {
    return Error{ErrorKind::invalid_argument,
                 "invalid URL \"" + std::string(text) + "\": " + std::string(why)};
  }
  Url url;
  url.scheme_ = lower(parts->scheme);
  url.host_ = lower(parts->host);
  // A port is stored only when it differs from the scheme's default; for a scheme without a
  // default any given port is kept.
  if (parts->port && default_port(url.scheme_) != parts->port) url.port_ = parts->port;
  // Kept apart from the query's text so that an address ending in a bare "?" or "#" is written
  // back with it.
  url.has_query_ = parts->query.has_value();
  url.query_ = std::string(parts->query.value_or(""));
  url.has_fragment_ = parts->fragment.has_value();
  url.fragment_ = std::string(parts->fragment.value_or(""));
  url.path_ = parts->path.empty() ? "/" : remove_dot_segments(parts->path);
  return url;
}

std::optional<std::uint16_t> Url::effective_port() const {
  return port_ ? port_ : default_port(scheme_);
}

// Plain comparison is enough because parse has lowered both sides. Two addresses without a port,
// of a scheme that has no default, also match.
bool Url::same_origin(const Url& other) const {
  return scheme_ == other.scheme_ && host_ == other.host_ &&
         effective_port() == other.effective_port();
}

// The host follows directly after "://"; site_strip_for computes the host's position from that.
std::string Url::origin() const {
  std::string out = scheme_ + "://" + host_;
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

std::string Url::to_string() const {
  std::string out = origin() + path_;
  if (has_query_) out += "?" + query_;
  if (has_fragment_) out += "#" + fragment_;
  return out;
}

Result<Url> Url::resolve(std::string_view reference) const {
  // An absolute reference stands on its own.
  std::size_t colon = reference.find(':');
  std::size_t first_delimiter = reference.find_first_of("/?#");
  // A colon after a delimiter belongs to the path: in "a/b:c" it is at 3 and the slash at 1, so
  // the reference is relative. With no delimiter npos is the larger value and the test still
  // holds.
  if (colon != std::string_view::npos && colon < first_delimiter &&
      valid_scheme(reference.substr(0, colon))) {
    return parse(reference);
  }
  // Takes only the scheme from this address.
  if (reference.substr(0, 2) == "//") return parse(scheme_ + ":" + std::string(reference));

  Url out = *this;
  std::string_view rest = reference;
  std::size_t hash = rest.find('#');
  std::optional<std::string_view> fragment;
  if (hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  std::size_t question = rest.find('?');
  std::optional<std::string_view> query;
  if (question != std::string_view::npos) {
    query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  // A reference with a path replaces the query too, even when it brings none. One without a path
  // keeps this path, and keeps the query unless it has its own.
  if (!rest.empty()) {
    std::string merged;
    if (rest.front() == '/') {
      merged = std::string(rest);
    } else {
      // Replaces what follows the last slash: "c" against "/a/b" gives "/a/c".
      merged = path_.substr(0, path_.rfind('/') + 1) + std::string(rest);
    }
    if (!clean_path(merged)) {
      return Error{ErrorKind::invalid_argument,
                   "invalid relative reference \"" + std::string(reference) + "\""};
    }
    out.path_ = remove_dot_segments(merged);
    out.has_query_ = query.has_value();
    out.query_ = query ? std::string(*query) : std::string();
  } else if (query) {
    out.has_query_ = true;
    out.query_ = std::string(*query);
  }
  // The old fragment is never carried over; an empty reference gives this address without it.
  out.has_fragment_ = fragment.has_value();
  out.fragment_ = fragment ? std::string(*fragment) : std::string();
  return out;
}

}  // namespace shell
