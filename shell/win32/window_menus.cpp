// A window's menu bar: the menu the core gives it, its shortcuts, and its commands reported as
// menu events of the window. The client area keeps its size when the bar comes or goes.
#include "native_errors.hpp"
#include "text.hpp"
#include "win32_platform.hpp"
#include "win32_window.hpp"
#include "window_size.hpp"

namespace shell::win32 {

HACCEL Win32Window::accelerators() const {
  const MenuBar* shown = shown_menu();
  return shown ? shown->accelerators() : nullptr;
}

Status Win32Window::show_menu(const Menu* menu) {
  std::optional<MenuBar> bar;
  if (menu) {
    auto built = MenuBar::build(*menu);
    if (!built) return built.error();
    bar.emplace(std::move(*built));
  }
  // The menu shown before is destroyed once the window no longer shows it.
  std::swap(menu_, bar);
  if (Status applied = apply_menu(); !applied) {
    std::swap(menu_, bar);
    return applied;
  }
  return Status::ok();
}

Status Win32Window::apply_menu() {
  if (!window_) return Status::ok();  // closed while its webview was made: nothing shows
  const MenuBar* shown = shown_menu();
  HMENU handle = shown ? shown->handle() : nullptr;
  if (handle == applied_menu_ && GetMenu(window_.get()) == handle) return Status::ok();
  RECT client{};
  GetClientRect(window_.get(), &client);
  if (!SetMenu(window_.get(), handle)) {
    return from_last_error("cannot show the menu bar");
  }
  applied_menu_ = handle;
  // The client area keeps its size: the window grows or shrinks by the menu bar.
  if (shown_) {
    size_client(client.right, client.bottom, false);
  } else {
    const UINT dpi_now = dpi();
    size_client(scaled(entry_.width, dpi_now), scaled(entry_.height, dpi_now), entry_.center);
  }
  return Status::ok();
}

void Win32Window::menu_command(UINT command) {
  const MenuBar* shown = shown_menu();
  const std::string* id = shown ? shown->item_id(command) : nullptr;
  if (id == nullptr) return;
  std::string item = *id;  // the handler may replace the menu
  std::string label = entry_.label;
  platform_.events().menu_event(label, item);
}

}  // namespace shell::win32
