// The page menus installed as windows' menus, kept in step with what the windows show.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "menu_tree.hpp"
#include "window_policy.hpp"

namespace shell {

class InstalledMenus {
 public:
  explicit InstalledMenus(WindowDirectory& windows) : windows_(windows) {}

  // Installs `menu` as the window's menu; gives the page menu it replaces, if any.
  Result<std::shared_ptr<MenuNode>> install(std::string_view window_label,
                                            const std::shared_ptr<MenuNode>& menu);
  // The node changed: the installed menus that hold it are shown again.
  Status show_again(const MenuNode& node);
  // The page let go of the menu: windows that show it get the program's menu back.
  void uninstall(const MenuNode& menu);
  // The window is gone: nothing is installed in it any more.
  void window_gone(std::string_view window_label);

 private:
  WindowDirectory& windows_;
  std::map<std::string, std::shared_ptr<MenuNode>, std::less<>> installed_;  // by window label
};

}  // namespace shell
