#include "judge.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>

#include "glob.hpp"
#include "local_content.hpp"

namespace shell {
namespace {

constexpr std::string_view group_prefix = "plugin:";
constexpr std::string_view localhost_suffix = ".localhost";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

// Schemes and hosts as written in an address, in any letter case.
bool is_web_scheme(std::string_view scheme) {
  return equal_ignoring_ascii_case(scheme, "http") || equal_ignoring_ascii_case(scheme, "https");
}

// "<scheme>.localhost" for a content scheme registered with the shell.
bool is_registered_scheme_host(std::string_view host, std::span<const std::string_view> schemes) {
  if (host.size() <= localhost_suffix.size() ||
      !equal_ignoring_ascii_case(host.substr(host.size() - localhost_suffix.size()),
                                 localhost_suffix)) {
    return false;
  }
  const std::string_view name = host.substr(0, host.size() - localhost_suffix.size());
  return std::any_of(schemes.begin(), schemes.end(), [name](std::string_view scheme) {
    return equal_ignoring_ascii_case(scheme, name);
  });
}

bool any_fits(const CommandKey* key, const CallerClass& caller, std::string_view window_label,
              std::string_view webview_label) {
  if (key == nullptr) return false;
  return std::any_of(key->entries.begin(), key->entries.end(), [&](const CommandEntry& entry) {
    return entry_fits(entry, caller, window_label, webview_label);
  });
}

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

bool forbidden_in_host(unsigned char c) {
  return c <= 0x20 || c == 0x7f || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@' ||
         c == '<' || c == '>' || c == '^' || c == '|' || c == '%' || c == '\'' || c == '"';
}

std::optional<std::uint16_t> default_port(std::string_view lower_scheme) {
  if (lower_scheme == "http" || lower_scheme == "ws") return 80;
  if (lower_scheme == "https" || lower_scheme == "wss") return 443;
  return std::nullopt;
}

// What decides a document's class, read from its address without allocating: the scheme and
// host as written, and the effective port. Nothing for a text that Url::parse refuses.
struct OriginParts {
  std::string_view scheme;
  std::string_view host;
  std::optional<std::uint16_t> port;
};

// The first position of one of `set` in `text` from `from` on, or npos; a plain loop, several
// times quicker than find_first_of on the short texts of addresses.
template <std::size_t N>
std::size_t find_any(std::string_view text, const char (&set)[N], std::size_t from = 0) {
  for (std::size_t i = from; i < text.size(); ++i) {
    for (std::size_t j = 0; j + 1 < N; ++j) {
      if (text[i] == set[j]) return i;
    }
  }
  return std::string_view::npos;
}

// A path (up to its query or fragment) the URL parser takes: no space or control character.
bool path_is_clean(std::string_view rest) {
  const std::string_view path = rest.substr(0, find_any(rest, "?#"));
  return std::none_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

std::optional<OriginParts> read_origin(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  OriginParts parts;
  parts.scheme = text.substr(0, colon);
  const char first = parts.scheme.front();
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')) ||
      !std::all_of(parts.scheme.begin(), parts.scheme.end(), is_scheme_char)) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const std::size_t authority_end = find_any(rest, "/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    port = after;
  } else {
    const std::size_t port_colon = authority.rfind(':');
    parts.host = authority.substr(0, port_colon);
    if (port_colon != std::string_view::npos) port = authority.substr(port_colon);
    if (std::any_of(parts.host.begin(), parts.host.end(),
                    [](char c) { return forbidden_in_host(static_cast<unsigned char>(c)); })) {
      return std::nullopt;
    }
  }
  if (parts.host.empty()) return std::nullopt;
  char lower_scheme[8] = {};
  const bool short_scheme = parts.scheme.size() < sizeof lower_scheme;
  if (short_scheme) {
    std::transform(parts.scheme.begin(), parts.scheme.end(), lower_scheme, ascii_lower);
  }
  const std::optional<std::uint16_t> scheme_port =
      short_scheme ? default_port({lower_scheme, parts.scheme.size()}) : std::nullopt;
  parts.port = scheme_port;
  if (port.size() > 1) {  // ":digits"
    unsigned value = 0;
    const std::string_view digits = port.substr(1);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size() || value > 65535) {
      return std::nullopt;
    }
    parts.port = static_cast<std::uint16_t>(value);
  }
  if (!path_is_clean(rest)) return std::nullopt;
  return parts;
}

// Whether `text` lies on `origin` as the engine writes addresses (lower case, no default port);
// `rest` is then what follows the origin. Other spellings of the same origin are not matched.
bool written_on_origin(std::string_view text, const Url& origin, std::string_view& rest) {
  for (std::string_view part : {std::string_view(origin.scheme()), std::string_view("://"),
                                std::string_view(origin.host())}) {
    if (!text.starts_with(part)) return false;
    text.remove_prefix(part.size());
  }
  if (const auto port = origin.port()) {
    char digits[8] = {':'};
    const auto written = std::to_chars(digits + 1, digits + sizeof digits, *port);
    const std::string_view colon_port(digits, static_cast<std::size_t>(written.ptr - digits));
    if (!text.starts_with(colon_port)) return false;
    text.remove_prefix(colon_port.size());
  }
  if (!text.empty() && text.front() != '/' && text.front() != '?' && text.front() != '#') {
    return false;
  }
  rest = text;
  return true;
}

// One allocation for the whole text.
std::string framed(std::string_view before, std::string_view name, std::string_view after) {
  std::string text;
  text.reserve(before.size() + name.size() + after.size());
  text.append(before).append(name).append(after);
  return text;
}

}  // namespace

CallerClass classify_caller(std::string_view origin_url, const JudgeConfig& config) {
  const CallerClass remote{false, origin_url};
  const CallerClass local{true, origin_url};
  // Read in place: judging a call allocates nothing to classify its caller. The application's
  // own pages are told at a glance.
  const Url* app = config.web_app_url;
  if (std::string_view rest; app != nullptr && written_on_origin(origin_url, *app, rest)) {
    return path_is_clean(rest) ? local : remote;
  }
  const std::optional<OriginParts> url = read_origin(origin_url);
  if (!url) return remote;
  const bool web = is_web_scheme(url->scheme);
  if (web && equal_ignoring_ascii_case(url->host, local_content_host)) return local;
  // Path, query and fragment play no part; the development server's address plays none at all.
  if (app != nullptr && equal_ignoring_ascii_case(url->scheme, app->scheme()) &&
      equal_ignoring_ascii_case(url->host, app->host()) && url->port == app->effective_port()) {
    return local;
  }
  if (web && is_registered_scheme_host(url->host, config.registered_schemes)) return local;
  return remote;
}

CommandName parse_command_name(std::string_view full) {
  if (!full.starts_with(group_prefix)) return {CommandKind::application, full, {}, {}};
  const std::string_view rest = full.substr(group_prefix.size());
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return {CommandKind::group, full, rest, {}};
  const std::string_view after = rest.substr(bar + 1);
  return {CommandKind::group, full, rest.substr(0, bar), after.substr(0, after.find('|'))};
}

bool bridge_key_matches(std::string_view expected, std::string_view given) noexcept {
  // Every byte of the run's key is looked at whatever the carried key holds; no early exit.
  unsigned difference = expected.empty() || expected.size() != given.size() ? 1u : 0u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const char other = i < given.size() ? given[i] : '\0';
    difference |= static_cast<unsigned>(static_cast<unsigned char>(expected[i]) ^
                                        static_cast<unsigned char>(other));
  }
  return difference == 0;
}

bool entry_fits(const CommandEntry& entry, const CallerClass& caller, std::string_view window_label,
                std::string_view webview_label) {
  const bool context_fits = entry.context == CommandContext::local
                                ? caller.local
                                : !caller.local && glob_match(entry.remote_url, caller.url);
  if (!context_fits) return false;
  auto accepts = [](std::span<const std::string_view> patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [label](std::string_view pattern) { return glob_match(pattern, label); });
  };
  return accepts(entry.webviews, webview_label) || accepts(entry.windows, window_label);
}

Verdict judge_call(const JudgeConfig& config, const CallSite& call) {
  // The key first: nothing else about a call without it is looked at.
  if (!bridge_key_matches(config.bridge_key, call.key)) return Drop{};

  static constexpr PageCommandTable empty_table{};
  const PageCommandTable& table = config.table != nullptr ? *config.table : empty_table;
  const CommandName name = parse_command_name(call.command);

  // The bridge's own fetch skips the table; so does an application command from local content
  // while the application declares no permissions for commands of its own.
  if (call.command == channel_fetch_command) return Proceed{name, {}};
  const bool table_always_consulted =
      name.kind == CommandKind::group || table.app_declares_command_permissions;
  const CommandKey* granted = table.allowed.find(call.command);
  // Without a key in the table the caller's class cannot change the answer: skip classifying.
  if (granted == nullptr && table_always_consulted) return Refuse{not_allowed_text(call.command)};

  const CallerClass caller = classify_caller(call.origin_url, config);
  if (!table_always_consulted && caller.local) return Proceed{name, {}};

  // Matching: a denial that fits refuses; otherwise the fitting grants, in table order.

  if (granted == nullptr ||
      any_fits(table.denied.find(call.command), caller, call.window_label, call.webview_label)) {
    return Refuse{not_allowed_text(call.command)};
  }
  // One pass; the list allocates only once an entry fits, so a refusal allocates nothing here.
  Proceed proceed{name, {}};
  for (const CommandEntry& entry : granted->entries) {
    if (entry_fits(entry, caller, call.window_label, call.webview_label)) {
      proceed.entries.push_back(&entry);
    }
  }
  if (proceed.entries.empty()) return Refuse{not_allowed_text(call.command)};
  return proceed;
}

Status check_dispatch(const Proceed& call, const CommandGroups& groups) {
  if (call.name.kind == CommandKind::application) {
    return Error{command_not_found_text(call.name.full)};
  }
  if (!groups.has_group(call.name.group)) return Error{group_not_found_text(call.name.group)};
  if (!groups.handles(call.name.group, call.name.command)) {
    return Error{command_not_found_text(call.name.command)};
  }
  return Status::ok();
}

std::string not_allowed_text(std::string_view full_name) {
  return framed("Command ", full_name, " not allowed by ACL");
}

std::string group_not_found_text(std::string_view group) {
  return framed("plugin ", group, " not found");
}

std::string command_not_found_text(std::string_view command) {
  return framed("Command ", command, " not found");
}

}  // namespace shell
