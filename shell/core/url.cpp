#include "shell/url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
  return std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

bool forbidden_in_host(unsigned char c) {
  return c <= 0x20 || c == 0x7f || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@' ||
         c == '<' || c == '>' || c == '^' || c == '|' || c == '%' || c == '\'' || c == '"';
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

// Removes "." and ".." segments of an absolute path.
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t pos = 1;  // path begins with '/'
  bool trailing_slash = false;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(pos, end - pos);
    bool last = end == path.size();
    if (segment == ".") {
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

Result<Url> Url::parse(std::string_view text) {
  auto fail = [&](std::string_view why) {
    return Error{"invalid URL \"" + std::string(text) + "\": " + std::string(why)};
  };
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return fail("no scheme");
  Url url;
  if (!valid_scheme(text.substr(0, colon))) return fail("bad scheme");
  url.scheme_ = lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return fail("no authority");
  rest.remove_prefix(2);

  std::size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) return fail("user information not allowed");

  std::string_view host = authority;
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail("unterminated IPv6 address");
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("bad port");
      authority = after;
    } else {
      authority = {};
    }
  } else {
    std::size_t port_colon = authority.rfind(':');
    host = authority.substr(0, port_colon);
    authority =
        port_colon == std::string_view::npos ? std::string_view{} : authority.substr(port_colon);
  }
  if (host.empty()) return fail("empty host");
  if (host.front() != '[' &&
      std::any_of(host.begin(), host.end(), [](unsigned char c) { return forbidden_in_host(c); })) {
    return fail("forbidden character in host");
  }
  url.host_ = lower(host);
  if (!authority.empty()) {  // ":port"
    std::string_view digits = authority.substr(1);
    if (!digits.empty()) {
      unsigned value = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (ec != std::errc{} || end != digits.data() + digits.size() || value > 65535) {
        return fail("bad port");
      }
      auto port = static_cast<std::uint16_t>(value);
      if (default_port(url.scheme_) != port) url.port_ = port;
    }
  }

  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.has_fragment_ = true;
    url.fragment_ = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.has_query_ = true;
    url.query_ = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (std::any_of(rest.begin(), rest.end(),
                  [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
    return fail("control character or space in path");
  }
  url.path_ = rest.empty() ? "/" : remove_dot_segments(rest);
  return url;
}

std::optional<std::uint16_t> Url::effective_port() const {
  return port_ ? port_ : default_port(scheme_);
}

bool Url::same_origin(const Url& other) const {
  return scheme_ == other.scheme_ && host_ == other.host_ &&
         effective_port() == other.effective_port();
}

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
  if (colon != std::string_view::npos && colon < first_delimiter &&
      valid_scheme(reference.substr(0, colon))) {
    return parse(reference);
  }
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
  if (!rest.empty()) {
    std::string merged;
    if (rest.front() == '/') {
      merged = std::string(rest);
    } else {
      merged = path_.substr(0, path_.rfind('/') + 1) + std::string(rest);
    }
    if (std::any_of(merged.begin(), merged.end(),
                    [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
      return Error{"invalid relative reference \"" + std::string(reference) + "\""};
    }
    out.path_ = remove_dot_segments(merged);
    out.has_query_ = query.has_value();
    out.query_ = query ? std::string(*query) : std::string();
  } else if (query) {
    out.has_query_ = true;
    out.query_ = std::string(*query);
  }
  out.has_fragment_ = fragment.has_value();
  out.fragment_ = fragment ? std::string(*fragment) : std::string();
  return out;
}

}  // namespace shell
