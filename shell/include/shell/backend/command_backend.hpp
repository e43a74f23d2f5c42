// What the shell's built-in command groups need of a backend: reads of its windows, webviews,
// monitors and system folders, the two changes the page may ask for, and the way into a page's
// bridge for events. Positions and sizes are physical pixels (logical pixels times the scale).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config.hpp"
#include "shell/image.hpp"
#include "shell/menu.hpp"
#include "shell/result.hpp"

namespace shell {

struct TrayState;

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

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

class CommandBackend {
 public:
  virtual ~CommandBackend() = default;

  // Labels in creation order. The core keeps them (and answers these itself for a running
  // application); a backend need not.
  virtual std::vector<std::string> window_labels() const { return {}; }
  virtual std::vector<std::string> webview_labels() const { return {}; }
  virtual Result<WindowFacts> window(std::string_view label) const = 0;
  virtual Result<WebviewFacts> webview(std::string_view label) const = 0;
  virtual std::vector<MonitorFacts> monitors() const = 0;
  virtual std::optional<MonitorFacts> primary_monitor() const = 0;
  virtual Result<PhysicalPosition> cursor_position() const = 0;
  virtual Result<std::string> folder(SystemFolder folder) const = 0;

  virtual Status toggle_maximize(std::string_view window_label) = 0;
  virtual Status toggle_devtools(std::string_view webview_label) = 0;

  // Hands `message` (JSON text) to the bridge script of the webview's current document, but only
  // while that document is of `origin` (the origin of the document the message is for). The core
  // does this for a running application, judging the document once for every backend, and
  // hands the message to NativeWindow::deliver; a backend need not.
  virtual Status deliver(std::string_view /*webview_label*/, std::string_view /*origin*/,
                         std::string_view /*message*/) {
    return Error{"webview not found"};
  }

  // --- What pages make: images, menus and tray icons. A backend without them refuses. ---

  // Decodes a PNG, JPEG or ICO file (an ICO gives its largest image) and makes it an Image with
  // Image::from_rgba. Refuses, with a text that says why, anything it cannot read and any image
  // over ImageLimits, the latter from the size its header claims, before decoding its pixels.
  virtual Result<Image> decode_image(std::span<const std::uint8_t> /*bytes*/) const {
    return errors::unsupported("decode images");
  }

  // Shows `menu` as the menu bar of the window in place of the program's menu; null gives the
  // window the program's menu back. Item ids are the core's; a click on an item comes back
  // through PlatformEvents::menu_event with the window's label and the item's id, and so does
  // an item's accelerator while the menu is shown. The core does this for a running
  // application, which menu is shown being its choice (NativeWindow::show_menu); a backend need
  // not.
  virtual Status set_window_menu(std::string_view /*window_label*/, const Menu* /*menu*/) {
    return errors::unsupported("show a page's menu");
  }

  // Shows `menu` as a context menu of the window, at `position` (physical pixels relative to
  // the client area) or else where the pointer is. Clicks come back as for the window menu.
  virtual Status popup_menu(std::string_view /*window_label*/, const Menu& /*menu*/,
                            std::optional<PhysicalPosition> /*position*/) {
    return errors::unsupported("show a context menu");
  }

  // Shows the tray icon, or brings the shown icon of the same key up to date. Clicks on its menu
  // come back through PlatformEvents::menu_event with an empty window label; the icon's own
  // events through PlatformEvents::tray_event.
  virtual Status show_tray(const TrayState& /*tray*/) {
    return errors::unsupported("show tray icons");
  }
  // Takes the icon of that key away; nothing happens when none is shown.
  virtual void remove_tray(std::string_view /*key*/) {}
};

}  // namespace shell
