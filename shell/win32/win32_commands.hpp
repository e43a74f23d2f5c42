// The Win32 backend's side of the built-in command groups: what the page may read of the windows,
// webviews, monitors and folders, asked of Windows itself each time, and the two changes it may ask
// for; and what pages make: images, the window's menu, context menus and tray icons.
#pragma once

#include <memory>

#include "shell/backend/command_backend.hpp"
#include "tray_icons.hpp"

namespace shell::win32 {

class Win32Platform;

class Win32CommandBackend final : public CommandBackend {
 public:
  explicit Win32CommandBackend(Win32Platform& platform) : platform_(platform) {}
  ~Win32CommandBackend() override;

  Result<WindowFacts> window(std::string_view label) const override;
  Result<WebviewFacts> webview(std::string_view label) const override;
  std::vector<MonitorFacts> monitors() const override;
  std::optional<MonitorFacts> primary_monitor() const override;
  Result<PhysicalPosition> cursor_position() const override;
  Result<std::string> folder(SystemFolder folder) const override;
  Status toggle_maximize(std::string_view window_label) override;
  Status toggle_devtools(std::string_view webview_label) override;

  Result<Image> decode_image(std::span<const std::uint8_t> bytes) const override;
  Status popup_menu(std::string_view window_label, const Menu& menu,
                    std::optional<PhysicalPosition> position) override;
  Status show_tray(const TrayState& tray) override;
  void remove_tray(std::string_view key) override;

  // The tray icons shown so far; null before the first.
  const TrayIcons* tray_icons() const { return tray_icons_.get(); }

 private:
  Win32Platform& platform_;
  std::unique_ptr<TrayIcons> tray_icons_;  // made with the first tray icon
};

}  // namespace shell::win32
