// The Win32 backend's side of the built-in command groups: what the page may read of the monitors,
// the cursor and the folders, and of a window (for Win32Window), asked of Windows itself each
// time; and what pages make: images and tray icons.
#pragma once

#include <windows.h>

#include <memory>

#include "shell/backend/command_backend.hpp"
#include "tray_icons.hpp"

namespace shell::win32 {

class Win32Platform;

// What the page reads of a top-level window, and the size of its client area (which its webview
// fills), in physical pixels.
WindowFacts window_facts(HWND window);
PhysicalSize client_size(HWND window);

class Win32CommandBackend final : public CommandBackend {
 public:
  explicit Win32CommandBackend(Win32Platform& platform) : platform_(platform) {}
  ~Win32CommandBackend() override;

  std::vector<MonitorFacts> monitors() const override;
  std::optional<MonitorFacts> primary_monitor() const override;
  Result<PhysicalPosition> cursor_position() const override;
  Result<std::string> folder(SystemFolder folder) const override;

  Result<Image> decode_image(std::span<const std::uint8_t> bytes) const override;
  Status show_tray(const TrayState& tray) override;
  void remove_tray(std::string_view key) override;

  // The tray icons shown so far; null before the first.
  const TrayIcons* tray_icons() const { return tray_icons_.get(); }

 private:
  Win32Platform& platform_;
  std::unique_ptr<TrayIcons> tray_icons_;  // made with the first tray icon
};

}  // namespace shell::win32
