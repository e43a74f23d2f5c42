// The configuration record the shell runs on: identity, windows, addresses, security, packaging.
// The program fills it with constant data when it starts; the shell only reads it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/url.hpp"

namespace shell {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum class Theme { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };
enum class ScrollBarStyle { default_style, fluent_overlay };

// A window's address: a path of the application, resolved against a base, or an absolute URL.
struct AppPath {
  std::string path;
  friend bool operator==(const AppPath&, const AppPath&) = default;
};
using WindowUrl = std::variant<AppPath, Url>;

// One window of the record. Every field holds the value an entry has when it is not given.
// Positions and sizes are logical pixels.
struct WindowEntry {
  std::string label = "main";
  bool create = true;
  WindowUrl url = AppPath{"index.html"};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<bool> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  std::optional<std::array<double, 2>> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<std::string> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Rgba> background_color;
  std::optional<bool> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::default_style;
  bool general_autofill_enabled = true;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
};

enum class Pattern { brownfield, isolation };

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  std::map<std::string, std::string> headers;
  bool freeze_prototype = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  Pattern pattern = Pattern::brownfield;
};

struct SemanticVersion {
  unsigned major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build_metadata;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Packaging {
  std::vector<std::string> icons;
  // The package this program was built into ("deb", "nsis"); none for a plain build.
  std::optional<std::string> bundle_type;
  std::string macos_minimum_system_version = "10.13";
  std::string ios_minimum_system_version = "14.0";
  unsigned android_min_sdk = 24;
  bool macos_hardened_runtime = true;
  std::string rpm_release = "1";
};

// A 16 x 16 image, four 8-bit channels a pixel (red, green, blue, alpha), rows top to bottom.
struct WindowIcon {
  static constexpr int size = 16;
  std::array<std::uint8_t, size * size * 4> rgba{};
};

// Switches of the application section; all off in this program.
struct AppSwitches {
  bool tray_icon = false;
  bool global_script = false;  // the shell's script library as a global in every page
  bool private_platform_api = false;
  bool desktop_app_id = false;
};

struct AppConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::vector<WindowEntry> windows;
  std::optional<Url> web_app_url;
  std::optional<Url> dev_server_url;
  SecurityConfig security;
  AppSwitches switches;
  std::map<std::string, std::string> plugin_settings;  // per command group; empty here
  Packaging packaging;
  WindowIcon default_window_icon;
};

// The address a window of the record loads.
Result<Url> window_address(const WindowEntry& entry, const AppConfig& config);

}  // namespace shell
