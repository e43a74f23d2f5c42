// What the shell's built-in command groups need of a backend beyond its windows: its monitors,
// cursor and system folders, image decoding and tray icons; and the facts a window and its webview
// give (NativeWindow). Positions and sizes are physical pixels (logical pixels times the scale).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config.hpp"
#include "shell/geometry.hpp"
#include "shell/image.hpp"
#include "shell/menu.hpp"
#include "shell/result.hpp"

namespace shell {

struct TrayState;

struct MonitorFacts {
  std::optional<std::string> name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
};

struct WindowFacts {
  std::string title;
  PhysicalPosition inner_position;  // the client area's top-left corner on the screen
  PhysicalPosition outer_position;  // the frame's, decorations included
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  double scale_factor = 1.0;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool focused = false;
  bool visible = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool always_on_top = false;
  bool enabled = true;
  std::optional<Theme> theme;
  std::optional<MonitorFacts> monitor;  // the monitor that holds most of the window
};

struct WebviewFacts {
  std::string window_label;
  PhysicalPosition position;  // relative to the window's client area
  PhysicalSize size;
};

// Folders of the user and the system; the app-specific ones are derived from these.
enum class SystemFolder {
  audio,
  cache,
  config,
  data,
  local_data,
  desktop,
  document,
  download,
  executable,
  font,
  home,
  picture,
  public_share,
  resource,
  runtime,
  temp,
  template_folder,
  video,
};

// What is app-wide: monitors, the cursor, folders, image decoding and tray icons. What belongs to
// one window is asked of that window (NativeWindow, platform.hpp), which the core finds by label.
class CommandBackend {
 public:
  virtual ~CommandBackend() = default;

  virtual std::vector<MonitorFacts> monitors() const = 0;
  virtual std::optional<MonitorFacts> primary_monitor() const = 0;
  virtual Result<PhysicalPosition> cursor_position() const = 0;
  virtual Result<std::string> folder(SystemFolder folder) const = 0;

  // --- What pages make: images and tray icons. A backend without them refuses. ---

  // Decodes a PNG, JPEG or ICO file (an ICO gives its largest image) and makes it an Image with
  // Image::from_rgba. Refuses, with a text that says why, anything it cannot read and any image
  // over ImageLimits, the latter from the size its header claims, before decoding its pixels.
  virtual Result<Image> decode_image(std::span<const std::uint8_t> /*bytes*/) const {
    return errors::unsupported("decode images");
  }

  // Shows the tray icon, or brings the shown icon of the same key up to date. Clicks on its menu
  // come back through PlatformEvents::menu_event, a menu of no window; the icon's own events
  // through PlatformEvents::tray_event.
  virtual Status show_tray(const TrayState& /*tray*/) {
    return errors::unsupported("show tray icons");
  }
  // Takes the icon of that key away; nothing happens when none is shown.
  virtual void remove_tray(std::string_view /*key*/) {}
};

}  // namespace shell
