// Which values of a window entry's fields a backend honours. Each backend's support header
// (support/backend_window_support.hpp) defines, in namespace shell::window_support, one predicate
// for each field that some backend cannot honour in full: true when the entry's value is one the
// backend carries out. The build refuses an entry for which one of them is false
// (shell/window_checks.hpp), so that no field of an entry silently does nothing.
//
// The fields not listed there are honoured by every backend: label, create, url, use_https_scheme
// (the core), title, width, height, min_width, min_height, max_width, max_height, center,
// resizable, closable, decorations, always_on_top, skip_taskbar, maximized, visible, focus,
// javascript_disabled, drag_drop_enabled; and general_autofill_enabled, which WebKitGTK has no
// autofill for (the GTK backend takes either value, see its header).
//
// Here: the fields that no backend honours beyond their default value. They ask for what these
// backends do not have (other platforms' options, a user agent of the entry's own, window effects)
// or hold at the platform's own behaviour (a window shadow, link previews).
#pragma once

#include "shell/config.hpp"

namespace shell::window_support::common {

constexpr bool user_agent(const WindowEntry& e) { return !e.user_agent; }
constexpr bool prevent_overflow(const WindowEntry& e) { return !e.prevent_overflow; }
// Both coordinates or neither: a window is placed at a point only.
constexpr bool x_and_y(const WindowEntry& e) { return e.x.has_value() == e.y.has_value(); }
constexpr bool transparent(const WindowEntry& e) { return !e.transparent; }
constexpr bool visible_on_all_workspaces(const WindowEntry& e) {
  return !e.visible_on_all_workspaces;
}
constexpr bool content_protected(const WindowEntry& e) { return !e.content_protected; }
constexpr bool window_classname(const WindowEntry& e) { return !e.window_classname; }
constexpr bool theme(const WindowEntry& e) { return !e.theme; }
constexpr bool title_bar_style(const WindowEntry& e) {
  return e.title_bar_style == TitleBarStyle::visible;
}
constexpr bool traffic_light_position(const WindowEntry& e) { return !e.traffic_light_position; }
constexpr bool hidden_title(const WindowEntry& e) { return !e.hidden_title; }
constexpr bool accept_first_mouse(const WindowEntry& e) { return !e.accept_first_mouse; }
constexpr bool tabbing_identifier(const WindowEntry& e) { return !e.tabbing_identifier; }
constexpr bool shadow(const WindowEntry& e) { return e.shadow; }
constexpr bool window_effects(const WindowEntry& e) { return !e.window_effects; }
constexpr bool incognito(const WindowEntry& e) { return !e.incognito; }
constexpr bool parent(const WindowEntry& e) { return !e.parent; }
// Developer tools are never available; asking for them to be off is honoured.
constexpr bool devtools(const WindowEntry& e) { return e.devtools != true; }
constexpr bool background_color(const WindowEntry& e) { return !e.background_color; }
constexpr bool background_throttling(const WindowEntry& e) { return !e.background_throttling; }
constexpr bool allow_link_preview(const WindowEntry& e) { return e.allow_link_preview; }
constexpr bool disable_input_accessory_view(const WindowEntry& e) {
  return !e.disable_input_accessory_view;
}
constexpr bool data_store_identifier(const WindowEntry& e) { return !e.data_store_identifier; }
constexpr bool activity_name(const WindowEntry& e) { return !e.activity_name; }
constexpr bool created_by_activity_name(const WindowEntry& e) {
  return !e.created_by_activity_name;
}
constexpr bool requested_by_scene_identifier(const WindowEntry& e) {
  return !e.requested_by_scene_identifier;
}

}  // namespace shell::window_support::common
