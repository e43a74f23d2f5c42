#include "window_frame.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <poll.h>

#include <algorithm>
#include <array>

#include "gobject_ptr.hpp"

namespace shell::gtk {
namespace {

// How long a window manager that says it answers may take to answer (openbox takes a few ms).
constexpr gint64 answer_wait_us = 300 * 1000;

using XDataPtr = Unique<unsigned char, XFree>;

// _NET_FRAME_EXTENTS of `window` (left, right, top, bottom), if it is set.
std::optional<std::array<long, 4>> frame_extents(Display* display, Window window, Atom extents) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long left_over = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, extents, 0, 4, False, XA_CARDINAL, &type,
                                        &format, &items, &left_over, &data);
  const XDataPtr held(data);
  if (status != Success || type != XA_CARDINAL || format != 32 || items != 4 || !data) {
    return std::nullopt;
  }
  // Xlib hands 32-bit items over as longs.
  const auto* values = reinterpret_cast<const long*>(data);
  return std::array<long, 4>{values[0], values[1], values[2], values[3]};
}

}  // namespace

std::optional<Extent> announced_frame(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (!GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  if (!gdk_x11_screen_supports_net_wm_hint(
          screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS"))) {
    return std::nullopt;  // no window manager, or one that does not say
  }
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const Window xwindow = GDK_WINDOW_XID(surface);
  const Atom extents = gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS");

  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = xwindow;
  request.xclient.message_type =
      gdk_x11_get_xatom_by_name_for_display(display, "_NET_REQUEST_FRAME_EXTENTS");
  request.xclient.format = 32;
  XSendEvent(xdisplay, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(xdisplay);

  // The answer is the property on the window. Read it until it is there, waiting on the
  // connection in between; whatever else arrives meanwhile stays queued for GDK.
  const gint64 deadline = g_get_monotonic_time() + answer_wait_us;
  for (;;) {
    if (auto found = frame_extents(xdisplay, xwindow, extents)) {
      const auto& [left, right, top, bottom] = *found;
      const int scale = std::max(1, gdk_window_get_scale_factor(surface));
      return Extent{static_cast<int>((left + right) / scale),
                    static_cast<int>((top + bottom) / scale)};
    }
    const gint64 now = g_get_monotonic_time();
    if (now >= deadline) return std::nullopt;
    pollfd connection{ConnectionNumber(xdisplay), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(std::min<gint64>(5, (deadline - now) / 1000 + 1)));
  }
}

}  // namespace shell::gtk
