// The GTK backend's side of the built-in command groups.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/backend/command_backend.hpp"
#include "status_notifier.hpp"

namespace shell::gtk {

class GtkPlatform;

class GtkCommandBackend final : public CommandBackend {
 public:
  explicit GtkCommandBackend(GtkPlatform& platform);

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

 private:
  WebKitWebView* view(std::string_view label) const;

  GtkPlatform& platform_;
  StatusNotifierItems trays_;
};

}  // namespace shell::gtk
