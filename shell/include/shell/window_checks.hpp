// The build refuses a window entry that holds a value its backend would not honour: each field's
// check names the field. CheckedWindow<make> checks the entry that `make` returns, against the
// support header of the backend this shell is built with (shell_backend_window_support).
#pragma once

#include "backend_window_support.hpp"
#include "shell/config.hpp"

namespace shell {

// One check: the backend honours the entry's value of `field`.
#define SHELL_HONOURED(field)                  \
  static_assert(window_support::field(make()), \
                "window entry field '" #field "' holds a value this backend does not honour")

template <WindowEntry (*make)()>
struct CheckedWindow {
  static_assert(window_support::x_and_y(make()),
                "window entry fields 'x' and 'y' must be given together or not at all");
  SHELL_HONOURED(user_agent);
  SHELL_HONOURED(prevent_overflow);
  SHELL_HONOURED(transparent);
  SHELL_HONOURED(visible_on_all_workspaces);
  SHELL_HONOURED(content_protected);
  SHELL_HONOURED(window_classname);
  SHELL_HONOURED(theme);
  SHELL_HONOURED(title_bar_style);
  SHELL_HONOURED(traffic_light_position);
  SHELL_HONOURED(hidden_title);
  SHELL_HONOURED(accept_first_mouse);
  SHELL_HONOURED(tabbing_identifier);
  SHELL_HONOURED(shadow);
  SHELL_HONOURED(window_effects);
  SHELL_HONOURED(incognito);
  SHELL_HONOURED(parent);
  SHELL_HONOURED(devtools);
  SHELL_HONOURED(background_color);
  SHELL_HONOURED(background_throttling);
  SHELL_HONOURED(allow_link_preview);
  SHELL_HONOURED(disable_input_accessory_view);
  SHELL_HONOURED(data_store_identifier);
  SHELL_HONOURED(activity_name);
  SHELL_HONOURED(created_by_activity_name);
  SHELL_HONOURED(requested_by_scene_identifier);
  SHELL_HONOURED(maximizable);
  SHELL_HONOURED(minimizable);
  SHELL_HONOURED(fullscreen);
  SHELL_HONOURED(always_on_bottom);
  SHELL_HONOURED(focusable);
  SHELL_HONOURED(additional_browser_args);
  SHELL_HONOURED(proxy_url);
  SHELL_HONOURED(zoom_hotkeys_enabled);
  SHELL_HONOURED(browser_extensions_enabled);
  SHELL_HONOURED(data_directory);
  SHELL_HONOURED(general_autofill_enabled);
  SHELL_HONOURED(scroll_bar_style);
};

#undef SHELL_HONOURED

}  // namespace shell
