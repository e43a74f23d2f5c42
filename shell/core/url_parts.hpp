// How the shell reads an address in place: the one reader of addresses, which Url::parse
// normalises and the judge reads as it is, and the ASCII letter-case rules they share.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace shell {

// Letter case in addresses follows ASCII rules only, whatever the process's locale.
char ascii_lower(char c);
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// The default port of a scheme in any letter case (80 for http and ws, 443 for https and wss).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// An absolute address's parts as written, read in place without allocating: the one reader of
// addresses, which Url::parse normalises and the judge reads as it is.
struct UrlParts {
  std::string_view scheme;                   // any letter case
  std::string_view host;                     // any letter case; an IPv6 address with its brackets
  std::optional<std::uint16_t> port;         // as written; none when there is none
  std::string_view path;                     // up to the query or fragment; may be empty
  std::optional<std::string_view> query;     // without "?"
  std::optional<std::string_view> fragment;  // without "#"
};

// The parts of `text`, or nothing for a text that is not an absolute URL with an authority;
// `why` then says what is wrong with it.
std::optional<UrlParts> read_url(std::string_view text, std::string_view* why = nullptr);

}  // namespace shell
