// The Win32 backend's side of the built-in command groups: what the page may read of the windows,
// webviews, monitors and folders, asked of Windows itself each time, and the two changes it may ask
// for.
#pragma once

#include "shell/command_backend.hpp"

namespace shell::win32 {

class Win32Platform;

class Win32CommandBackend final : public CommandBackend {
 public:
  explicit Win32CommandBackend(Win32Platform& platform) : platform_(platform) {}

  std::vector<std::string> window_labels() const override;
  std::vector<std::string> webview_labels() const override;
  Result<WindowFacts> window(std::string_view label) const override;
  Result<WebviewFacts> webview(std::string_view label) const override;
  std::vector<MonitorFacts> monitors() const override;
  std::optional<MonitorFacts> primary_monitor() const override;
  Result<PhysicalPosition> cursor_position() const override;
  Result<std::string> folder(SystemFolder folder) const override;
  Status toggle_maximize(std::string_view window_label) override;
  Status toggle_devtools(std::string_view webview_label) override;
  Status deliver(std::string_view webview_label, std::string_view message) override;

 private:
  Win32Platform& platform_;
};

}  // namespace shell::win32
