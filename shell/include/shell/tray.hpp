// Tray icons made by a page, as the core hands them to a backend, and what the backend reports
// of the user's use of them.
#pragma once

#include <optional>
#include <string>

#include "shell/geometry.hpp"
#include "shell/image.hpp"
#include "shell/menu.hpp"

namespace shell {

// The whole state of one tray icon. The backend shows it, or brings a shown icon of the same
// `key` up to date (every change hands over the whole state again).
struct TrayState {
  std::string key;  // the shell's own name for the icon, unique within the run
  std::optional<Image> icon;
  bool icon_as_template = false;  // a monochrome icon the desktop may tint (macOS only)
  std::optional<std::string> tooltip;
  std::optional<std::string> title;  // text shown beside the icon where the desktop can
  std::optional<Menu> menu;          // item ids are the core's; clicks come back as menu events
  bool show_menu_on_left_click = true;
  bool visible = true;
};

enum class TrayEventKind { click, double_click, enter, move, leave };
enum class MouseButton { left, right, middle };
enum class MouseButtonState { up, down };

struct TrayEvent {
  std::string key;
  TrayEventKind kind = TrayEventKind::click;
  MouseButton button = MouseButton::left;                // clicks only
  MouseButtonState button_state = MouseButtonState::up;  // clicks only
  PhysicalPosition position;                             // of the pointer, on the screen
};

}  // namespace shell
