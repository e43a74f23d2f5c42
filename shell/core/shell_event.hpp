// An event the shell raises for listeners in pages (a drag and drop, the use of a page's menu item
// or tray icon), on its way from the backend's report through the bridge to the event group.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace shell {

// One document of a webview.
struct DocumentTarget {
  std::string webview_label;
  std::string document;
};

struct ShellEvent {
  std::string name;  // e.g. "shell://drag-drop"
  nlohmann::json payload;
  std::optional<std::string> window_label;  // the window it concerns; none for app-wide events
  // For the listeners of this document alone (a page's own menu or tray icon was used).
  std::optional<DocumentTarget> document = std::nullopt;
};

}  // namespace shell
