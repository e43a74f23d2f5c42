// A command group whose commands are handlers registered by name.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "command_group.hpp"

namespace shell {

class BasicGroup : public CommandGroup {
 public:
  using Handler = std::function<CommandResult(const CommandCall&)>;

  explicit BasicGroup(std::string name) : name_(std::move(name)) {}

  std::string_view name() const override { return name_; }
  bool handles(std::string_view command) const override {
    return handlers_.find(command) != handlers_.end();
  }
  CommandResult invoke(const CommandCall& call) override {
    auto found = handlers_.find(call.command);
    if (found == handlers_.end()) return Error{command_not_found_text(call.command)};
    return found->second(call);
  }

 protected:
  void on(std::string_view command, Handler handler) {
    handlers_[std::string(command)] = std::move(handler);
  }
  // Commands the group has but answers only with an error saying why. The names must outlive
  // the group (constant data).
  void unavailable(std::span<const std::string_view> commands, const std::string& why) {
    for (std::string_view command : commands) {
      on(command, [this, command, why](const CommandCall&) -> CommandResult {
        return not_supported(name_, command, why);
      });
    }
  }

 private:
  std::string name_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace shell
