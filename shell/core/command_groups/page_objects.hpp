// What pages make through the image, menu and tray groups, in one place: the menu nodes, the
// menus installed in windows, the tray icons, and the program's own menu that a page's default
// menu copies. A change to a node reaches every menu and icon that shows it; a backend's report of
// a click finds the page that must hear of it.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "installed_menus.hpp"
#include "menu_tree.hpp"
#include "resource_table.hpp"
#include "shell/backend/command_backend.hpp"
#include "shell_event.hpp"
#include "trays.hpp"

namespace shell {

class PageObjects {
 public:
  PageObjects(ResourceTable& resources, CommandBackend& backend, WindowDirectory& windows)
      : resources_(resources),
        backend_(backend),
        windows_(windows),
        nodes_(resources),
        menus_(windows),
        trays_(backend) {}
  PageObjects(const PageObjects&) = delete;
  PageObjects& operator=(const PageObjects&) = delete;

  ResourceTable& resources() { return resources_; }
  CommandBackend& backend() const { return backend_; }
  WindowDirectory& windows() const { return windows_; }
  MenuNodes& nodes() { return nodes_; }
  InstalledMenus& menus() { return menus_; }
  Trays& trays() { return trays_; }

  // A new node of `kind` made by `owner`, not yet kept (MenuNodes::add keeps it). Letting go of
  // a Menu takes it out of the windows it is installed in.
  std::shared_ptr<MenuNode> make_node(NodeKind kind, DocumentRef owner);

  // The node changed: installed menus and shown tray icons that hold it are shown again.
  Status changed(const MenuNode& node);

  // The event a click on the item with this shell id makes in the page that owns it; a check
  // item changes its mark first. None when no page item has that id.
  std::optional<ShellEvent> menu_event(std::string_view core_id);
  std::optional<ShellEvent> tray_event(const TrayEvent& event) const {
    return trays_.tray_event(event);
  }
  // The window is gone: nothing is installed in it any more.
  void window_gone(std::string_view window_label) { menus_.window_gone(window_label); }

  // The program's own menu, which create_default copies.
  void set_program_menu(std::optional<Menu> menu) { program_menu_ = std::move(menu); }
  const std::optional<Menu>& program_menu() const { return program_menu_; }

 private:
  ResourceTable& resources_;
  CommandBackend& backend_;
  WindowDirectory& windows_;
  MenuNodes nodes_;
  InstalledMenus menus_;
  Trays trays_;
  std::optional<Menu> program_menu_;
};

}  // namespace shell
