// Absolute URLs as the shell reads them: parsing, origins and relative references.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

class Url {
 public:
  // Parses an absolute URL with an authority (scheme "://" host [":" port] path...).
  // Scheme and host are lower-cased; an empty path becomes "/"; the scheme's default port is
  // dropped so that "https://a:443/" and "https://a/" are the same origin.
  static Result<Url> parse(std::string_view text);

  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  std::optional<std::uint16_t> port() const { return port_; }
  // The port, or the scheme's default one (80 for http, 443 for https) when none is written.
  std::optional<std::uint16_t> effective_port() const;
  const std::string& path() const { return path_; }
  const std::string& query() const { return query_; }        // without "?"; empty when none
  const std::string& fragment() const { return fragment_; }  // without "#"; empty when none
  bool has_query() const { return has_query_; }
  bool has_fragment() const { return has_fragment_; }

  // Same scheme, host and port; path, query and fragment play no part.
  bool same_origin(const Url& other) const;
  // "scheme://host[:port]"
  std::string origin() const;
  std::string to_string() const;

  // Resolves a relative reference against this URL as a base, as browsers do for http(s).
  Result<Url> resolve(std::string_view reference) const;

  friend bool operator==(const Url&, const Url&) = default;

 private:
  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::string path_ = "/";
  std::string query_;
  std::string fragment_;
  bool has_query_ = false;
  bool has_fragment_ = false;
};

}  // namespace shell
