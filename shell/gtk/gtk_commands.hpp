// The GTK backend's side of the built-in command groups: monitors, the cursor, folders, images
// and tray icons; and the reads of a window that its GtkNativeWindow gives.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/backend/command_backend.hpp"
#include "status_notifier.hpp"

namespace shell::gtk {

class GtkPlatform;

// What the page reads of a window, and of the webview `view` in it labelled `label`, asked of GTK
// each time.
WindowFacts window_facts(GtkWindow* window);
WebviewFacts webview_facts(std::string_view label, GtkWindow* window, WebKitWebView* view);

class GtkCommandBackend final : public CommandBackend {
 public:
  explicit GtkCommandBackend(GtkPlatform& platform);

  std::vector<MonitorFacts> monitors() const override;
  std::optional<MonitorFacts> primary_monitor() const override;
  Result<PhysicalPosition> cursor_position() const override;
  Result<std::string> folder(SystemFolder folder) const override;
  Result<Image> decode_image(std::span<const std::uint8_t> bytes) const override;
  Status show_tray(const TrayState& tray) override;
  void remove_tray(std::string_view key) override;

 private:
  GtkPlatform& platform_;
  StatusNotifierItems trays_;
};

}  // namespace shell::gtk
