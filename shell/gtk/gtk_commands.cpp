/*
 * Answers questions about monitors, the pointer, windows, webviews and system folders by asking
 * GDK, GTK and GLib afresh on each call, with nothing cached. GDK 3 measures in logical pixels, so
 * coordinates and sizes pass through `physical` and `physical_size` with a whole-number scale
 * before they leave. Image decoding and tray icons are handed on to their own helpers. Tray
 * callbacks look up the platform's events only when they fire, because the backend is built as a
 * member of GtkPlatform, before `open` sets the events pointer.
 */
#include "gtk_commands.hpp"

#include <cmath>
#include <cstring>

#include "gobject_ptr.hpp"
#include "gtk_platform.hpp"
#include "gtk_window.hpp"
#include "image_decoder.hpp"
#include "page_transport.hpp"

namespace shell::gtk {
namespace {

// Signed, since a monitor or window can lie left of or above the origin: -10 at scale 2 gives -20.
std::int32_t physical(int logical, int scale) { return logical * scale; }

// Zero and negative lengths become 0 before the cast, which would otherwise turn -1 into a huge
// unsigned number. 800 at scale 2 gives 1600.
std::uint32_t physical_size(int logical, int scale) {
  return logical <= 0 ? 0u
                      : static_cast<std::uint32_t>(logical) * static_cast<std::uint32_t>(scale);
}

// Origin and size are both multiplied by this monitor's own scale: one at logical x 1920 with
// scale 2 is reported at 3840. `cursor_position` scales by the monitor under the pointer in the
// same way, so its points can be compared with these rectangles.
MonitorFacts monitor_facts(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry;
  GdkRectangle work_area;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  MonitorFacts facts;
  // The model can be null; assigning null to a string is undefined, so the name then keeps its
  // default.
  if (const char* model = gdk_monitor_get_model(monitor)) facts.name = model;
  facts.position = {physical(geometry.x, scale), physical(geometry.y, scale)};
  facts.size = {physical_size(geometry.width, scale), physical_size(geometry.height, scale)};
  facts.work_area_position = {physical(work_area.x, scale), physical(work_area.y, scale)};
  facts.work_area_size = {physical_size(work_area.width, scale),
                          physical_size(work_area.height, scale)};
  facts.scale_factor = scale;
  return facts;
}

// Dark if either the application preference or the theme's name says so; no value only when the
// widget has no settings object.
std::optional<Theme> theme_of(GtkWidget* widget) {
  GtkSettings* settings = gtk_widget_get_settings(widget);
  if (settings == nullptr) return std::nullopt;
  gboolean prefer_dark = FALSE;
  char* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  // `g_object_get` returns a copy of the string that the caller must free, hence the owning
  // pointer.
  GCharPtr theme_name(name);
  bool dark = prefer_dark != FALSE;
  if (theme_name) {
    GCharPtr lower(g_ascii_strdown(theme_name.get(), -1));
    // Only the ending counts, in any letter case: "Adwaita-Dark" is dark, while "Darkness" is not.
    dark = dark || g_str_has_suffix(lower.get(), "-dark") || g_str_has_suffix(lower.get(), ":dark");
  }
  return dark ? Theme::dark : Theme::light;
}

}  // namespace

// Clicks on a tray icon's menu belong to no window.
GtkCommandBackend::GtkCommandBackend(GtkPlatform& platform)
    : platform_(platform),
      trays_(TrayListener{
          [this](const TrayEvent& event) { platform_.events().tray_event(event); },
          [this](const std::string& item_id) { platform_.events().menu_event(item_id); }}) {}

// Title, size and flags come from the widget and can be read at any time. Positions, frame, window
// state and monitor need the GdkWindow, which exists only once the widget is realized; before that
// they keep their defaults.
WindowFacts window_facts(GtkWindow* window) {
  GtkWidget* widget = GTK_WIDGET(window);
  const int scale = gtk_widget_get_scale_factor(widget);
  WindowFacts facts;
  if (const char* title = gtk_window_get_title(window)) facts.title = title;
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  facts.inner_size = {physical_size(width, scale), physical_size(height, scale)};
  // Stands in for the outer size until the frame extents can be read below.
  facts.outer_size = facts.inner_size;
  if (GdkWindow* native = gtk_widget_get_window(widget)) {
    int x = 0;
    int y = 0;
    gdk_window_get_origin(native, &x, &y);
    facts.inner_position = {physical(x, scale), physical(y, scale)};
    GdkRectangle frame;
    gdk_window_get_frame_extents(native, &frame);
    facts.outer_position = {physical(frame.x, scale), physical(frame.y, scale)};
    facts.outer_size = {physical_size(frame.width, scale), physical_size(frame.height, scale)};
    const GdkWindowState state = gdk_window_get_state(native);
    facts.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    facts.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    facts.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
    if (GdkMonitor* monitor =
            gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), native)) {
      facts.monitor = monitor_facts(monitor);
    }
  }
  facts.scale_factor = scale;
  facts.maximized = gtk_window_is_maximized(window) != FALSE;
  facts.focused = gtk_window_is_active(window) != FALSE;
  facts.visible = gtk_widget_get_visible(widget) != FALSE;
  facts.decorated = gtk_window_get_decorated(window) != FALSE;
  facts.resizable = gtk_window_get_resizable(window) != FALSE;
  // GTK has no switch of its own for these: a window that cannot be resized cannot be maximised.
  facts.maximizable = facts.resizable;
  facts.minimizable = true;
  facts.closable = gtk_window_get_deletable(window) != FALSE;
  facts.enabled = gtk_widget_get_sensitive(widget) != FALSE;
  facts.theme = theme_of(widget);
  return facts;
}

// The position is the view's top left corner relative to the window widget, not the screen: bars
// taking 30 logical pixels above the page give y = 60 at scale 2. If either widget is not
// realized, GTK stores nothing and the zeros stay.
WebviewFacts webview_facts(std::string_view label, GtkWindow* window, WebKitWebView* view) {
  GtkWidget* widget = GTK_WIDGET(view);
  const int scale = gtk_widget_get_scale_factor(widget);
  int x = 0;
  int y = 0;
  gtk_widget_translate_coordinates(widget, GTK_WIDGET(window), 0, 0, &x, &y);
  return WebviewFacts{std::string(label),
                      {physical(x, scale), physical(y, scale)},
                      {physical_size(gtk_widget_get_allocated_width(widget), scale),
                       physical_size(gtk_widget_get_allocated_height(widget), scale)}};
}

// Keeps GDK's index order; without a display the list is empty.
std::vector<MonitorFacts> GtkCommandBackend::monitors() const {
  std::vector<MonitorFacts> monitors;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
      monitors.push_back(monitor_facts(monitor));
    }
  }
  return monitors;
}

std::optional<MonitorFacts> GtkCommandBackend::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // X servers without a primary output (Xvfb, for one) count the first monitor as primary.
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  // Still null when the display has no monitors at all.
  if (monitor == nullptr) return std::nullopt;
  return monitor_facts(monitor);
}

Result<PhysicalPosition> GtkCommandBackend::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // One check covers a missing display, seat or pointer, since each step above passes null along.
  if (pointer == nullptr) return Error{ErrorKind::not_found, "there is no pointer"};
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  // Scale 1 leaves the coordinates as they are when no monitor is found.
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return PhysicalPosition{physical(x, scale), physical(y, scale)};
}

// Paths GLib owns are copied into the result. The user directories can be unset and then give
// not_found; the cache, config, data, home, runtime and temp folders come from GLib calls that
// have fallbacks of their own.
Result<std::string> GtkCommandBackend::folder(SystemFolder folder) const {
  auto special = [](GUserDirectory directory, const char* name) -> Result<std::string> {
    const char* path = g_get_user_special_dir(directory);
    if (path == nullptr) {
      return Error{ErrorKind::not_found, std::string("the ") + name + " folder is not set here"};
    }
    return std::string(path);
  };
  switch (folder) {
    case SystemFolder::audio:
      return special(G_USER_DIRECTORY_MUSIC, "audio");
    case SystemFolder::desktop:
      return special(G_USER_DIRECTORY_DESKTOP, "desktop");
    case SystemFolder::document:
      return special(G_USER_DIRECTORY_DOCUMENTS, "document");
    case SystemFolder::download:
      return special(G_USER_DIRECTORY_DOWNLOAD, "download");
    case SystemFolder::picture:
      return special(G_USER_DIRECTORY_PICTURES, "picture");
    case SystemFolder::public_share:
      return special(G_USER_DIRECTORY_PUBLIC_SHARE, "public");
    case SystemFolder::template_folder:
      return special(G_USER_DIRECTORY_TEMPLATES, "template");
    case SystemFolder::video:
      return special(G_USER_DIRECTORY_VIDEOS, "video");
    case SystemFolder::cache:
      return std::string(g_get_user_cache_dir());
    case SystemFolder::config:
      return std::string(g_get_user_config_dir());
    case SystemFolder::data:
    // Both names give the same per-user data folder.
    case SystemFolder::local_data:
      return std::string(g_get_user_data_dir());
    case SystemFolder::font: {
      // Only builds the path, such as ~/.local/share/fonts; nothing here checks that the folder
      // exists.
      GCharPtr fonts(g_build_filename(g_get_user_data_dir(), "fonts", nullptr));
      return std::string(fonts.get());
    }
    case SystemFolder::home:
      return std::string(g_get_home_dir());
    case SystemFolder::runtime:
      return std::string(g_get_user_runtime_dir());
    case SystemFolder::temp:
      return std::string(g_get_tmp_dir());
    case SystemFolder::executable:
    case SystemFolder::resource: {
      // The folder of the running executable; the program packages no resources elsewhere.
      GCharPtr program(g_file_read_link("/proc/self/exe", nullptr));
      // The link's target is the program file itself, so its last part is cut off:
      // /opt/app/bin/app gives /opt/app/bin. A failed read gives null and ends here.
      if (!program) return errors::platform("the executable's folder is not known");
      GCharPtr folder_name(g_path_get_dirname(program.get()));
      return std::string(folder_name.get());
    }
  }
  // Reached only by a value that matches none of the cases, as every case returns.
  return Error{ErrorKind::not_found, "unknown folder"};
}

Result<Image> GtkCommandBackend::decode_image(std::span<const std::uint8_t> bytes) const {
  // The `gtk::` is needed: unqualified, the name would find this member function and not the free
  // one.
  return gtk::decode_image(bytes);
}

Status GtkCommandBackend::show_tray(const TrayState& tray) { return trays_.show(tray); }

void GtkCommandBackend::remove_tray(std::string_view key) { trays_.remove(key); }

}  // namespace shell::gtk
