// The tray icons pages make, in the notification area (Shell_NotifyIconW, version 4). One hidden
// window of the backend owns them all and receives their callback messages: a top-level window,
// not a message-only one, because the icons' menus need it in the foreground (SetForegroundWindow
// refuses message-only windows) and because Explorer announces its restart ("TaskbarCreated", after
// which every icon is added again) by a broadcast, which message-only windows never receive.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "handles.hpp"
#include "menu_bar.hpp"
#include "shell/backend/lease.hpp"
#include "shell/backend/platform.hpp"
#include "shell/tray.hpp"

namespace shell::win32 {

class TrayIcons {
 public:
  // The message Explorer sends the window about an icon (uCallbackMessage).
  static constexpr UINT callback_message = WM_APP + 1;

  // The class of the icons' window; registered once by the platform.
  static ATOM register_class(HINSTANCE instance);
  static Result<std::unique_ptr<TrayIcons>> create(HINSTANCE instance, PlatformEvents& events);
  TrayIcons(const TrayIcons&) = delete;
  TrayIcons& operator=(const TrayIcons&) = delete;
  ~TrayIcons();  // takes every icon away

  // Shows the icon of `state.key`, or brings the shown one up to date.
  Status show(const TrayState& state);
  // Takes the icon of `key` away; nothing happens when there is none.
  void remove(std::string_view key);

  // An icon as it was handed to Windows.
  struct Icon {
    UINT id = 0;  // uID, kept for the icon's life
    TrayState state;
    UniqueIcon image;
    std::shared_ptr<const MenuBar> menu;  // shared with a menu that is open
    bool in_notification_area = false;    // added, and not deleted since
  };
  // The icon of `key`, or null.
  const Icon* find(std::string_view key) const;
  HWND window() const { return window_.get(); }

 private:
  explicit TrayIcons(PlatformEvents& events) : events_(events) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  Status update(Icon& icon);
  Status notify(DWORD command, const Icon& icon);
  void notification(UINT event, UINT id, POINT anchor);
  void open_menu(const std::string& key, POINT anchor);

  PlatformEvents& events_;
  std::map<std::string, Icon, std::less<>> icons_;
  UINT next_id_ = 1;
  UINT taskbar_created_ = 0;
  UniqueWindow window_;
  Lease lease_;  // ended first: an open menu's choice reaches no one once the icons are gone
};

}  // namespace shell::win32
