#include "judge.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>

#include "glob.hpp"
#include "local_content.hpp"
#include "url_parts.hpp"

namespace shell {
namespace {

constexpr std::string_view group_prefix = "plugin:";
constexpr std::string_view localhost_suffix = ".localhost";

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
  // Read in place with the one reader of addresses: judging a call allocates nothing to classify
  // its caller.
  const std::optional<UrlParts> url = read_url(origin_url);
  if (!url) return remote;
  const bool web = is_web_scheme(url->scheme);
  if (web && equal_ignoring_ascii_case(url->host, local_content_host)) return local;
  // Path, query and fragment play no part; the development server's address plays none at all.
  const Url* app = config.web_app_url;
  const auto port = url->port ? url->port : default_port(url->scheme);
  if (app != nullptr && equal_ignoring_ascii_case(url->scheme, app->scheme()) &&
      equal_ignoring_ascii_case(url->host, app->host()) && port == app->effective_port()) {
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
  const std::uint32_t name_hash = command_name_hash(call.command);
  const CommandKey* granted = table.allowed.find(call.command, name_hash);
  // Without a key in the table the caller's class cannot change the answer: skip classifying.
  if (granted == nullptr && table_always_consulted) return Refuse{not_allowed_text(call.command)};

  const CallerClass caller = classify_caller(call.origin_url, config);
  if (!table_always_consulted && caller.local) return Proceed{name, {}};

  // Matching: a denial that fits refuses; otherwise the fitting grants, in table order.

  if (granted == nullptr ||
      any_fits(table.denied.find(call.command, name_hash), caller, call.window_label, call.webview_label)) {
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

std::string not_allowed_text(std::string_view full_name) {
  return framed("Command ", full_name, " not allowed by ACL");
}

}  // namespace shell
