// A window's menu bar or a pop-up menu, made from the shell's menu: submenus become pop-up menus,
// text, check, icon and About items become commands with numbers of their own, separators stay
// separators. Items with an accelerator show it after their text, and the menu's accelerator
// table turns the keys into the same commands.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "handles.hpp"
#include "shell/menu.hpp"
#include "shell/result.hpp"

namespace shell::win32 {

class MenuBar {
 public:
  // A menu bar (CreateMenu) or a menu that pops up on its own (CreatePopupMenu).
  enum class Kind { bar, popup };
  static Result<MenuBar> build(const Menu& menu, Kind kind = Kind::bar);

  HMENU handle() const { return menu_.get(); }
  // The shell's id of the item behind a WM_COMMAND number, or null.
  const std::string* item_id(UINT command) const;
  // The keys of the items' accelerators as commands of this menu; null when no item has one.
  HACCEL accelerators() const { return accelerators_.get(); }
  // The command of the accelerator that `key` makes with the modifier keys held now, if any; the
  // same choice TranslateAccelerator makes, without carrying the command out.
  std::optional<WORD> command_for_key(WPARAM key) const;

 private:
  Status append(HMENU parent, const MenuItem& item);

  // The menu refers to the bitmaps: it is destroyed first.
  std::vector<UniqueGdiObject> bitmaps_;
  UniqueMenu menu_;
  UniqueAcceleratorTable accelerators_;
  std::vector<ACCEL> keys_;
  std::map<UINT, std::string> ids_;
  UINT next_command_ = 1;
};

// What a menu shows, read back from Windows as JSON: a list of items, each with its "type"
// ("string", "separator" or "popup"), "text", "command", "enabled", "checked", "bitmap" (whether
// it has one) and, for a pop-up, "items".
std::string describe_menu(HMENU menu);

}  // namespace shell::win32
