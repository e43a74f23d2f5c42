// A command group whose commands are handlers registered by name, each taking its arguments
// typed (typed_arguments.hpp):
//   on("set_text", [](Arg<"rid", MenuNode&> node, Arg<"text", std::string> text) {...});
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_group.hpp"
#include "typed_arguments.hpp"

namespace shell {

class BasicGroup : public CommandGroup {
 public:
  // `resources`, where the group has them, are what rid arguments name.
  explicit BasicGroup(std::string name, const ResourceTable* resources = nullptr)
      : name_(std::move(name)), resources_(resources) {}

  std::string_view name() const override { return name_; }
  bool handles(std::string_view command) const override {
    return handlers_.find(command) != handlers_.end();
  }
  bool takes_bytes(std::string_view command, std::string_view argument) const override {
    return std::find(byte_arguments_.begin(), byte_arguments_.end(),
                     std::pair{command, argument}) != byte_arguments_.end();
  }
  CommandResult invoke(const CommandCall& call) override {
    auto found = handlers_.find(call.command);
    if (found == handlers_.end()) {
      return Error{ErrorKind::not_found, command_not_found_text(call.command)};
    }
    return found->second(call);
  }

 protected:
  using Handler = std::function<CommandResult(const CommandCall&)>;

  // The command runs `handler` with the arguments its parameters name.
  template <TypedHandler F>
  void on(std::string_view command, F handler) {
    add(command, [this, handler = std::move(handler)](const CommandCall& call) mutable {
      return apply_arguments(source(call), handler);
    });
  }

  // Where a call's arguments are read from, for reading the options inside them the same way.
  ArgumentSource source(const CommandCall& call) const { return {call, call.args, resources_}; }
  ArgumentSource source(const CommandCall& call, const nlohmann::json& args) const {
    return {call, args, resources_};
  }

  // The command takes the argument as bytes. The names must outlive the group (constant data).
  void byte_argument(std::string_view command, std::string_view argument) {
    byte_arguments_.emplace_back(command, argument);
  }

  // Commands the group has but answers only with an error saying why. The names must outlive
  // the group (constant data).
  void unavailable(std::span<const std::string_view> commands, const std::string& why) {
    for (std::string_view command : commands) {
      add(command, [this, command, why](const CommandCall&) -> CommandResult {
        return errors::not_allowed(name_, command, why);
      });
    }
  }

 private:
  void add(std::string_view command, Handler handler) {
    handlers_[std::string(command)] = std::move(handler);
  }

  std::string name_;
  const ResourceTable* resources_;
  std::map<std::string, Handler, std::less<>> handlers_;
  std::vector<std::pair<std::string_view, std::string_view>> byte_arguments_;
};

}  // namespace shell
