// The backend of a shell that has none of its own: it knows no window, webview, monitor or
// folder, and every command that needs one refuses in words that say so.
#pragma once

#include <string>

#include "shell/backend/command_backend.hpp"

namespace shell {

class RefusingBackend final : public CommandBackend {
 public:
  std::vector<std::string> window_labels() const override { return {}; }
  std::vector<std::string> webview_labels() const override { return {}; }
  Result<WindowFacts> window(std::string_view) const override { return no_windows(); }
  Result<WebviewFacts> webview(std::string_view) const override { return no_webviews(); }
  std::vector<MonitorFacts> monitors() const override { return {}; }
  std::optional<MonitorFacts> primary_monitor() const override { return std::nullopt; }
  Result<PhysicalPosition> cursor_position() const override { return no_windows(); }
  Result<std::string> folder(SystemFolder) const override {
    return errors::unsupported_platform("this platform tells no folders");
  }
  Status toggle_maximize(std::string_view) override { return no_windows(); }
  Status toggle_devtools(std::string_view) override { return no_webviews(); }
  // Nothing is shown, so nothing is delivered.
  Status deliver(std::string_view, std::string_view, std::string_view) override {
    return Status::ok();
  }

 private:
  static Error no_windows() {
    return errors::unsupported_platform("this platform tells nothing of its windows");
  }
  static Error no_webviews() {
    return errors::unsupported_platform("this platform tells nothing of its webviews");
  }
};

}  // namespace shell
