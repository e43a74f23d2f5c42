// The window entry fields the Win32 backend honours (see shell/window_support.hpp).
#pragma once

#include "shell/window_support.hpp"

namespace shell::window_support {

using namespace common;

constexpr bool maximizable(const WindowEntry&) { return true; }
constexpr bool minimizable(const WindowEntry&) { return true; }
// A window is created in its normal state, kept in the ordinary z-order, and can be activated.
constexpr bool fullscreen(const WindowEntry& e) { return !e.fullscreen; }
constexpr bool always_on_bottom(const WindowEntry& e) { return !e.always_on_bottom; }
constexpr bool focusable(const WindowEntry& e) { return e.focusable; }
// Options of the WebView2 environment and settings, all carried out (webview_options.cpp).
constexpr bool additional_browser_args(const WindowEntry&) { return true; }
constexpr bool proxy_url(const WindowEntry&) { return true; }
constexpr bool zoom_hotkeys_enabled(const WindowEntry&) { return true; }
constexpr bool browser_extensions_enabled(const WindowEntry&) { return true; }
constexpr bool data_directory(const WindowEntry&) { return true; }
constexpr bool general_autofill_enabled(const WindowEntry&) { return true; }
constexpr bool scroll_bar_style(const WindowEntry&) { return true; }

}  // namespace shell::window_support
