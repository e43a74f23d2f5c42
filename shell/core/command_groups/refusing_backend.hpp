// The backend of a shell that has none of its own: it knows no monitor, cursor or folder, and every
// command that needs one refuses in words that say so. (Its windows: NoWindows, window_policy.hpp.)
#pragma once

#include <string>

#include "shell/backend/command_backend.hpp"

namespace shell {

class RefusingBackend final : public CommandBackend {
 public:
  std::vector<MonitorFacts> monitors() const override { return {}; }
  std::optional<MonitorFacts> primary_monitor() const override { return std::nullopt; }
  Result<PhysicalPosition> cursor_position() const override {
    return errors::unsupported_platform("this platform tells nothing of its windows");
  }
  Result<std::string> folder(SystemFolder) const override {
    return errors::unsupported_platform("this platform tells no folders");
  }
};

}  // namespace shell
