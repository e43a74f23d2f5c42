// Tray icons on Linux desktops, shown as StatusNotifierItems over D-Bus (the protocol of KDE
// Plasma, of GNOME's AppIndicator extension, of swaybar and of most other panels), with no library
// between: each icon has a connection of its own to the session bus and a name on it
// ("org.kde.StatusNotifierItem-<pid>-<connection>"), exports the item at /StatusNotifierItem and
// its menu at /MenuBar (com.canonical.dbusmenu, for panels that draw the menu), shows that menu
// itself when the panel calls ContextMenu, and registers with the panel's StatusNotifierWatcher.
// While there is no watcher, an X11 desktop's XEmbed system tray shows the icon instead.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "shell/backend/lease.hpp"
#include "shell/result.hpp"
#include "shell/tray.hpp"

namespace shell::gtk {

// Where the icons report the user's use of them, on the loop thread. A handler may show, change
// or remove icons, the reporting one included.
struct TrayListener {
  std::function<void(const TrayEvent&)> tray_event;
  // An item of an icon's menu was clicked.
  std::function<void(const std::string& item_id)> menu_event;
};

class StatusNotifierItem;

// The shown icons, by key.
class StatusNotifierItems {
 public:
  explicit StatusNotifierItems(TrayListener listener);
  ~StatusNotifierItems();
  StatusNotifierItems(const StatusNotifierItems&) = delete;
  StatusNotifierItems& operator=(const StatusNotifierItems&) = delete;

  // Shows the icon, or brings the shown icon of the same key up to date. Fails without a session
  // bus, for an image whose pixels do not match its size (a shown icon then stays as it was), and
  // ("this shell cannot show tray icons") where nothing would show a new icon: no
  // StatusNotifierWatcher on the bus and no XEmbed system tray on the X11 display. Where only the
  // latter is, the icon sits in that tray until a watcher appears; a shown icon registers with
  // every watcher that appears (a panel started, or started again, after the icon was made), and
  // goes back to the XEmbed tray while there is none.
  Status show(const TrayState& tray);
  // Takes the icon away: its name leaves the bus, and the watcher drops it. Nothing happens when
  // no icon of that key is shown.
  void remove(std::string_view key);

 private:
  TrayListener listener_;
  Lease lease_;  // ends before the listener goes: menus still open report nothing then
  std::map<std::string, std::unique_ptr<StatusNotifierItem>, std::less<>> items_;
};

}  // namespace shell::gtk
