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
  Status deliver(std::string_view webview_label, std::string_view origin,
                 std::string_view message) override;
  Result<Image> decode_image(std::span<const std::uint8_t> bytes) const override;
  Status set_window_menu(std::string_view window_label, const Menu* menu) override;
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
