// The build refuses a window entry that holds a value its backend would not honour: each field's
// check names the field. CheckedWindow<make> checks the entry that `make` returns, against the
// support header of the backend this shell is built with (shell_backend_window_support).
#pragma once

#include "backend_window_support.hpp"
#include "shell/config.hpp"

namespace shell {

template <WindowEntry (*make)()>
struct CheckedWindow {
  static_assert(window_support::user_agent(make()),
                "window entry field 'user_agent' holds a value this backend does not honour");
  static_assert(window_support::prevent_overflow(make()),
                "window entry field 'prevent_overflow' holds a value this backend does not honour");
  static_assert(window_support::x_and_y(make()),
                "window entry fields 'x' and 'y' must be given together or not at all");
  static_assert(window_support::transparent(make()),
                "window entry field 'transparent' holds a value this backend does not honour");
  static_assert(
      window_support::visible_on_all_workspaces(make()),
      "window entry field 'visible_on_all_workspaces' holds a value this backend does not honour");
  static_assert(
      window_support::content_protected(make()),
      "window entry field 'content_protected' holds a value this backend does not honour");
  static_assert(window_support::window_classname(make()),
                "window entry field 'window_classname' holds a value this backend does not honour");
  static_assert(window_support::theme(make()),
                "window entry field 'theme' holds a value this backend does not honour");
  static_assert(window_support::title_bar_style(make()),
                "window entry field 'title_bar_style' holds a value this backend does not honour");
  static_assert(
      window_support::traffic_light_position(make()),
      "window entry field 'traffic_light_position' holds a value this backend does not honour");
  static_assert(window_support::hidden_title(make()),
                "window entry field 'hidden_title' holds a value this backend does not honour");
  static_assert(
      window_support::accept_first_mouse(make()),
      "window entry field 'accept_first_mouse' holds a value this backend does not honour");
  static_assert(
      window_support::tabbing_identifier(make()),
      "window entry field 'tabbing_identifier' holds a value this backend does not honour");
  static_assert(window_support::shadow(make()),
                "window entry field 'shadow' holds a value this backend does not honour");
  static_assert(window_support::window_effects(make()),
                "window entry field 'window_effects' holds a value this backend does not honour");
  static_assert(window_support::incognito(make()),
                "window entry field 'incognito' holds a value this backend does not honour");
  static_assert(window_support::parent(make()),
                "window entry field 'parent' holds a value this backend does not honour");
  static_assert(window_support::devtools(make()),
                "window entry field 'devtools' holds a value this backend does not honour");
  static_assert(window_support::background_color(make()),
                "window entry field 'background_color' holds a value this backend does not honour");
  static_assert(
      window_support::background_throttling(make()),
      "window entry field 'background_throttling' holds a value this backend does not honour");
  static_assert(
      window_support::allow_link_preview(make()),
      "window entry field 'allow_link_preview' holds a value this backend does not honour");
  static_assert(window_support::disable_input_accessory_view(make()),
                "window entry field 'disable_input_accessory_view' holds a value this backend does "
                "not honour");
  static_assert(
      window_support::data_store_identifier(make()),
      "window entry field 'data_store_identifier' holds a value this backend does not honour");
  static_assert(window_support::activity_name(make()),
                "window entry field 'activity_name' holds a value this backend does not honour");
  static_assert(
      window_support::created_by_activity_name(make()),
      "window entry field 'created_by_activity_name' holds a value this backend does not honour");
  static_assert(window_support::requested_by_scene_identifier(make()),
                "window entry field 'requested_by_scene_identifier' holds a value this backend "
                "does not honour");
  static_assert(window_support::maximizable(make()),
                "window entry field 'maximizable' holds a value this backend does not honour");
  static_assert(window_support::minimizable(make()),
                "window entry field 'minimizable' holds a value this backend does not honour");
  static_assert(window_support::fullscreen(make()),
                "window entry field 'fullscreen' holds a value this backend does not honour");
  static_assert(window_support::always_on_bottom(make()),
                "window entry field 'always_on_bottom' holds a value this backend does not honour");
  static_assert(window_support::focusable(make()),
                "window entry field 'focusable' holds a value this backend does not honour");
  static_assert(
      window_support::additional_browser_args(make()),
      "window entry field 'additional_browser_args' holds a value this backend does not honour");
  static_assert(window_support::proxy_url(make()),
                "window entry field 'proxy_url' holds a value this backend does not honour");
  static_assert(
      window_support::zoom_hotkeys_enabled(make()),
      "window entry field 'zoom_hotkeys_enabled' holds a value this backend does not honour");
  static_assert(
      window_support::browser_extensions_enabled(make()),
      "window entry field 'browser_extensions_enabled' holds a value this backend does not honour");
  static_assert(window_support::data_directory(make()),
                "window entry field 'data_directory' holds a value this backend does not honour");
  static_assert(
      window_support::general_autofill_enabled(make()),
      "window entry field 'general_autofill_enabled' holds a value this backend does not honour");
  static_assert(window_support::scroll_bar_style(make()),
                "window entry field 'scroll_bar_style' holds a value this backend does not honour");
};

}  // namespace shell
