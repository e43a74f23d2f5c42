// The call bridge's judge: whether a call from the page goes on, is refused, or gets no reply.
// Portable: it sees texts and the constant page command table, never a platform type.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/page_command_table.hpp"
#include "shell/result.hpp"
#include "shell/url.hpp"

namespace shell {

// The bridge's own command that hands the page the data of a channel. Never refused.
inline constexpr std::string_view channel_fetch_command = "plugin:__shell|fetch_channel_data";

// What the shell knows of one call from the page.
struct CallSite {
  std::string_view key;         // the bridge key the call carries
  std::string_view origin_url;  // address of the calling document
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view command;  // full command name, as the page sent it
};

// What the judge needs of the shell. Everything is borrowed for the length of one call.
struct JudgeConfig {
  std::string_view bridge_key;
  const Url* web_app_url = nullptr;
  std::span<const std::string_view> registered_schemes;  // content schemes, none in this program
  const PageCommandTable* table = nullptr;               // null grants nothing
};

// Local content is the application's own; everything else is remote.
struct CallerClass {
  bool local = false;
  std::string_view url;
};

CallerClass classify_caller(std::string_view origin_url, const JudgeConfig& config);

enum class CommandKind { group, application };

// "plugin:" group "|" command [ "|" ... ] is a group command; any other name is an application
// command. Views into the text parsed.
struct CommandName {
  CommandKind kind = CommandKind::application;
  std::string_view full;
  std::string_view group;    // empty for an application command
  std::string_view command;  // empty when there is no "|"
};

CommandName parse_command_name(std::string_view full);

// Compares the carried key with the run's key in time that depends only on the run's key's
// length. An empty run key matches nothing.
bool bridge_key_matches(std::string_view expected, std::string_view given) noexcept;

// Whether `entry` grants (or denies) the command to this caller in this window and webview.
bool entry_fits(const CommandEntry& entry, const CallerClass& caller, std::string_view window_label,
                std::string_view webview_label);

// No reply at all: the call did not carry the run's bridge key.
struct Drop {};

// The call fails with `text`.
struct Refuse {
  std::string text;
};

// The call goes on, with the entries that matched it in table order (none when the table was not
// consulted). `name` views the CallSite's command text.
struct Proceed {
  CommandName name;
  std::vector<const CommandEntry*> entries;
};

using Verdict = std::variant<Drop, Refuse, Proceed>;

// Judges a call: bridge key, caller's class, command kind, whether the table is consulted, and
// matching. The only allocation on a refusal is the refusal's text.
Verdict judge_call(const JudgeConfig& config, const CallSite& call);

// The text the page gets for a call the table does not let go on.
std::string not_allowed_text(std::string_view full_name);

}  // namespace shell
