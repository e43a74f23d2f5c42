// A tray icon in the system tray of an X11 desktop that has no StatusNotifier watcher (the XEmbed
// tray of tint2, XFCE's, MATE's and other panels, found by the owner of the _NET_SYSTEM_TRAY_S<n>
// selection), drawn by GTK's own status icon. That tray draws the icon and nothing else: the icon
// reports its clicks and shows its menu itself.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "gobject_ptr.hpp"
#include "shell/backend/lease.hpp"
#include "shell/tray.hpp"
#include "status_notifier.hpp"

namespace shell::gtk {

// Whether the X11 display has a system tray now (off X11: never).
bool xembed_tray_present();

class XEmbedTrayIcon {
 public:
  // The icon, shown in the tray there is or in the next one to start; null off X11. It reports
  // to `listener` while `owner` lasts.
  static std::unique_ptr<XEmbedTrayIcon> create(const TrayState& tray, const TrayListener& listener,
                                                Rental owner);
  ~XEmbedTrayIcon();
  XEmbedTrayIcon(const XEmbedTrayIcon&) = delete;
  XEmbedTrayIcon& operator=(const XEmbedTrayIcon&) = delete;

  void update(const TrayState& tray);

 private:
  XEmbedTrayIcon(const TrayListener& listener, Rental owner);

  static gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer data);
  static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer data);
  void report(GdkEventButton* event, TrayEventKind kind, MouseButtonState state);

  const TrayListener& listener_;
  Rental owner_;
  TrayState tray_;
  GObjectPtr<GtkStatusIcon> icon_;
  Lease lease_;
};

}  // namespace shell::gtk
