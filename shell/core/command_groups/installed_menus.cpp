/*
 * Keeps a record, by window label, of the page menu each window was given, and sends windows a new
 * snapshot when a node in that record changes. Installing shows the menu first and records it
 * after, so a window that refuses leaves the record as it was. The record shares ownership of its
 * menus.
 */
#include "installed_menus.hpp"

namespace shell {
namespace {

// Shows `menu` (null: the program's) as the page's menu of the window.
Status show(WindowDirectory& windows, std::string_view window_label, const Menu* menu) {
  auto window = windows.window(window_label);
  if (!window) return window.error();
  return (*window)->show_page_menu(menu);
}

}  // namespace

Result<std::shared_ptr<MenuNode>> InstalledMenus::install(std::string_view window_label,
                                                          const std::shared_ptr<MenuNode>& menu) {
  const Menu shown = snapshot(*menu);
  if (Status set = show(windows_, window_label, &shown); !set) return set.error();
  std::shared_ptr<MenuNode> previous;
  auto found = installed_.find(window_label);
  if (found != installed_.end()) {
    previous = std::move(found->second);
    found->second = menu;
  } else {
    installed_.emplace(std::string(window_label), menu);
  }
  // Installing the menu that is already there gives null: it replaced nothing.
  return previous == menu ? nullptr : previous;
}

Status InstalledMenus::show_again(const MenuNode& node) {
  Status outcome;
  for (const auto& [window_label, menu] : installed_) {
    if (!holds(*menu, node)) continue;
    const Menu shown = snapshot(*menu);
    // A failing window does not stop the rest; the first error is the one returned.
    if (Status set = show(windows_, window_label, &shown); !set && outcome) {
      outcome = set;
    }
  }
  return outcome;
}

void InstalledMenus::uninstall(const MenuNode& menu) {
  for (auto entry = installed_.begin(); entry != installed_.end();) {
    // Compared by identity, so a menu that merely holds this one stays installed.
    if (entry->second.get() == &menu) {
      (void)show(windows_, entry->first, nullptr);
      entry = installed_.erase(entry);
    } else {
      ++entry;
    }
  }
}

void InstalledMenus::window_gone(std::string_view window_label) {
  if (auto found = installed_.find(window_label); found != installed_.end()) {
    installed_.erase(found);
  }
}

}  // namespace shell
