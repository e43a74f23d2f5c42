// Compile-time checks of the forms the product's values must have.
#pragma once

#include <string_view>

namespace corvel::forms {

constexpr bool is_lower_label(std::string_view label) {
  if (label.empty() || label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// Three dot-separated lower-case labels, the last of which is "corvel".
constexpr bool is_application_identifier(std::string_view id) {
  auto first = id.find('.');
  if (first == std::string_view::npos) return false;
  auto second = id.find('.', first + 1);
  if (second == std::string_view::npos) return false;
  if (id.find('.', second + 1) != std::string_view::npos) return false;
  return is_lower_label(id.substr(0, first)) &&
         is_lower_label(id.substr(first + 1, second - first - 1)) &&
         id.substr(second + 1) == "corvel";
}

constexpr bool is_host_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t start = 0;
  while (true) {
    auto dot = host.find('.', start);
    auto label = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      bool ok =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

constexpr bool is_port(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return false;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value > 0 && value <= 65535;
}

// "https://" followed by a host name and nothing after it. It is placed unescaped between
// apostrophes in a script, so apostrophes, backslashes and line breaks can never pass. Test builds
// may add a port, since their loopback site cannot listen on 443.
constexpr bool is_public_site_url(std::string_view url, bool allow_port = false) {
  constexpr std::string_view prefix = "https://";
  if (url.substr(0, prefix.size()) != prefix) return false;
  for (char c : url) {
    if (c == '\'' || c == '\\' || c == '\n' || c == '\r') return false;
  }
  auto host = url.substr(prefix.size());
  if (allow_port) {
    if (auto colon = host.find(':'); colon != std::string_view::npos) {
      if (!is_port(host.substr(colon + 1))) return false;
      host = host.substr(0, colon);
    }
  }
  return is_host_name(host);
}

// An https origin followed by "/" and nothing else.
constexpr bool is_web_app_url(std::string_view url) {
  constexpr std::string_view prefix = "https://";
  if (url.substr(0, prefix.size()) != prefix || url.empty() || url.back() != '/') return false;
  auto authority = url.substr(prefix.size(), url.size() - prefix.size() - 1);
  if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    if (!is_port(authority.substr(colon + 1))) return false;
    authority = authority.substr(0, colon);
  }
  return is_host_name(authority);
}

// The package a packaging build puts the program into: a Debian package or the Windows
// installer; empty for a program that is built but not packaged.
constexpr bool is_bundle_type(std::string_view type) {
  return type.empty() || type == "deb" || type == "nsis";
}

// Plain http to the local machine on port 5173, path "/".
constexpr bool is_dev_server_url(std::string_view url) {
  constexpr std::string_view prefix = "http://";
  constexpr std::string_view suffix = ":5173/";
  if (url.substr(0, prefix.size()) != prefix || url.size() <= prefix.size() + suffix.size()) {
    return false;
  }
  if (url.substr(url.size() - suffix.size()) != suffix) return false;
  return is_host_name(url.substr(prefix.size(), url.size() - prefix.size() - suffix.size()));
}

}  // namespace corvel::forms
