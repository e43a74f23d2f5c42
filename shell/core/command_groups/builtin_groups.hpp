// The shell's built-in command groups: app, event, image, menu, path, resources, tray, webview,
// window, and the bridge's own group.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "command_group.hpp"
#include "event_group.hpp"
#include "page_objects.hpp"
#include "path_utils.hpp"
#include "refusing_backend.hpp"
#include "resource_table.hpp"
#include "shell/backend/command_backend.hpp"
#include "window_policy.hpp"

namespace shell {

// What the app group tells about the application.
struct AppFacts {
  std::string name;
  std::string version;
  std::string identifier;
  std::optional<std::string> bundle_type = std::nullopt;  // the package the program came from
};

// The name of the bridge's own group (it answers the channel-data fetch).
inline constexpr std::string_view bridge_group_name = "__shell";

std::unique_ptr<CommandGroup> make_app_group(AppFacts facts);
// A shell without a backend of its own gives them a RefusingBackend (refusing_backend.hpp), and
// NoWindows (window_policy.hpp) for windows.
std::unique_ptr<CommandGroup> make_path_group(const CommandBackend& backend, std::string identifier,
                                              paths::Style style, std::string working_directory);
// Windows and webviews are reached by label through `windows`; monitors and the cursor through
// `backend`.
std::unique_ptr<CommandGroup> make_window_group(WindowDirectory& windows,
                                                const CommandBackend& backend);
std::unique_ptr<CommandGroup> make_webview_group(WindowDirectory& windows);
std::unique_ptr<CommandGroup> make_resources_group(ResourceTable& resources);
// Images, menus and tray icons made by pages live in `objects`.
std::unique_ptr<CommandGroup> make_image_group(PageObjects& objects);
std::unique_ptr<CommandGroup> make_menu_group(PageObjects& objects);
std::unique_ptr<CommandGroup> make_tray_group(PageObjects& objects);
std::unique_ptr<CommandGroup> make_bridge_group();

}  // namespace shell
