// A window's menu bar, made from the shell's menu: submenus become pop-up menus, text and About
// items become commands with numbers of their own, separators stay separators.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "handles.hpp"
#include "shell/menu.hpp"
#include "shell/result.hpp"

namespace shell::win32 {

class MenuBar {
 public:
  static Result<MenuBar> build(const Menu& menu);

  HMENU handle() const { return menu_.get(); }
  // The shell's id of the item behind a WM_COMMAND number, or null.
  const std::string* item_id(UINT command) const;

 private:
  Status append(HMENU parent, const MenuItem& item);

  UniqueMenu menu_;
  std::map<UINT, std::string> ids_;
  UINT next_command_ = 1;
};

// What a menu shows, read back from Windows as JSON: a list of items, each with its "type"
// ("string", "separator" or "popup"), "text", "command", "enabled" and, for a pop-up, "items".
std::string describe_menu(HMENU menu);

}  // namespace shell::win32
