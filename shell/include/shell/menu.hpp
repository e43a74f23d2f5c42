// Menus as the shell holds them: a tree of items with text ids, built by the program and rendered
// by the backend as the menu bar of every window that has no menu of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/image.hpp"

namespace shell {

// What the About item shows. Every field is optional.
struct AboutMetadata {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> short_version;
  std::optional<std::vector<std::string>> authors;
  std::optional<std::string> comments;
  std::optional<std::string> copyright;
  std::optional<std::string> license;
  std::optional<std::string> website;
  std::optional<std::string> website_label;
  std::optional<std::string> credits;
  std::optional<std::string> icon;  // not shown by any backend yet
};

// The About box's text, one part per field that is set (the same bytes on every platform).
std::string about_text(const AboutMetadata& metadata);

// check: a text item with a check mark; icon: a text item with an image beside its text.
enum class MenuItemKind { submenu, text, separator, about, check, icon };

struct MenuItem {
  MenuItemKind kind = MenuItemKind::text;
  std::string
      id;  // the program's own for text items; a decimal number drawn by the shell otherwise
  std::string label;  // empty for separators
  bool enabled = true;
  std::optional<std::string> accelerator;
  std::optional<AboutMetadata> about;  // for the About item
  std::vector<MenuItem> items;         // for submenus
  bool checked = false;                // for check items
  std::optional<Image> icon;           // for icon items
};

struct Menu {
  std::string id;
  std::vector<MenuItem> items;
};

struct MenuEvent {
  std::string id;
};

}  // namespace shell
