// A built-in command group of the shell: a named set of commands that pages may call through the
// bridge once the judge lets the call go on.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "document_ref.hpp"
#include "fast_json.hpp"
#include "judge.hpp"
#include "shell/page_command_table.hpp"
#include "shell/result.hpp"

namespace shell {

// Who made a call: the calling document in its webview and window.
struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view document;  // the document's token, unique within the webview
  std::string_view url;
};

// The calling document, to keep with what it makes or registers.
inline DocumentRef document_of(const Caller& caller) {
  return {std::string(caller.window_label), std::string(caller.webview_label),
          std::string(caller.document)};
}

struct CommandCall {
  std::string_view command;  // without "plugin:" and the group
  const nlohmann::json& args;
  const Caller& caller;
  std::span<const CommandEntry* const> entries;  // the table entries that let the call go on
};

using CommandResult = Result<nlohmann::json>;

class CommandGroup {
 public:
  virtual ~CommandGroup() = default;
  virtual std::string_view name() const = 0;
  // Whether the group has the command (granted to the page or not).
  virtual bool handles(std::string_view command) const = 0;
  virtual CommandResult invoke(const CommandCall& call) = 0;
  // Whether the command takes the argument as bytes (ByteArguments).
  virtual bool takes_bytes(std::string_view /*command*/, std::string_view /*argument*/) const {
    return false;
  }
  // The webview's document is gone (navigated away): drop what belonged to it. An empty
  // `document` stands for every document of the webview (the webview itself is gone).
  virtual void document_gone(std::string_view /*webview_label*/, std::string_view /*document*/) {}
};

// The command groups the shell has registered, as names.
class CommandGroups {
 public:
  virtual ~CommandGroups() = default;
  virtual bool has_group(std::string_view group) const = 0;
  virtual bool handles(std::string_view group, std::string_view command) const = 0;
};

// The texts the page gets for a call that went on but has nowhere to go.
std::string group_not_found_text(std::string_view group);
std::string command_not_found_text(std::string_view command);

// Where a call that went on would fail before any handler runs: a group that is not registered,
// a command its group does not have, or an application command (the program defines none, and
// the shell's application handler declines every call). Ok when a group handler takes it.
Status check_dispatch(const Proceed& call, const CommandGroups& groups);

// The groups the shell has registered, by name; the bridge reads calls with their byte arguments.
class GroupRegistry final : public CommandGroups, public ByteArguments {
 public:
  void add(std::unique_ptr<CommandGroup> group);
  CommandGroup* find(std::string_view name) const;

  // Runs a call that went on in its group, found once; fails as check_dispatch says where it has
  // nowhere to go (a group answers a command it does not have with command_not_found_text).
  CommandResult dispatch(const CommandName& name, const CommandCall& call) const;

  bool has_group(std::string_view group) const override { return find(group) != nullptr; }
  bool handles(std::string_view group, std::string_view command) const override;
  bool takes_bytes(std::string_view command, std::string_view argument) const override;

  void document_gone(std::string_view webview_label, std::string_view document);

 private:
  std::map<std::string, std::unique_ptr<CommandGroup>, std::less<>> groups_;
};

// A whole number from 0 to 4294967295 as pages send one (a JSON number, maybe a double), or
// nothing.
std::optional<std::uint32_t> whole_number(const nlohmann::json& value);

// Reading a command's named arguments; the error texts name the argument and the command.
class Arguments {
 public:
  Arguments(std::string_view command, const nlohmann::json& args)
      : command_(command), args_(args) {}

  Result<std::string> string(const char* name) const;
  Result<std::optional<std::string>> optional_string(const char* name) const;
  Result<std::uint32_t> uint32(const char* name) const;
  Result<double> number(const char* name) const;
  Result<bool> boolean(const char* name) const;
  // The argument's value, or `fallback` when it is missing or null.
  Result<bool> boolean_or(const char* name, bool fallback) const;
  Result<std::vector<std::string>> strings(const char* name) const;
  // A missing argument gives a null value.
  const nlohmann::json& value(const char* name) const;
  // The label argument, or the caller's own label when it is not given.
  Result<std::string> label_or(std::string_view own) const;

  Error invalid(const char* name, std::string_view expected) const;
  Error missing(const char* name) const;

 private:
  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace shell
