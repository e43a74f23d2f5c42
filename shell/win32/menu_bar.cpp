#include "menu_bar.hpp"

#include <nlohmann/json.hpp>

#include "text.hpp"

namespace shell::win32 {
namespace {

// Menu labels are shown as written: an ampersand is doubled, so no label defines an access key.
std::wstring shown_label(const std::string& label) {
  std::wstring wide = widen(label);
  std::wstring shown;
  for (wchar_t c : wide) {
    if (c == L'&') shown += L'&';
    shown += c;
  }
  return shown;
}

nlohmann::json describe_items(HMENU menu) {
  nlohmann::json items = nlohmann::json::array();
  const int count = GetMenuItemCount(menu);
  for (int position = 0; position < count; ++position) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = static_cast<UINT>(std::size(text));
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info)) continue;
    nlohmann::json item;
    if (info.fType & MFT_SEPARATOR) {
      item["type"] = "separator";
    } else {
      item["type"] = info.hSubMenu ? "popup" : "string";
      item["text"] = narrow(text);
      item["enabled"] = (info.fState & MFS_DISABLED) == 0;
      if (info.hSubMenu) {
        item["items"] = describe_items(info.hSubMenu);
      } else {
        item["command"] = info.wID;
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

Result<MenuBar> MenuBar::build(const Menu& menu) {
  MenuBar bar;
  bar.menu_.reset(CreateMenu());
  if (!bar.menu_) return Error{"cannot create a menu bar: " + last_error_text()};
  for (const MenuItem& item : menu.items) {
    if (Status appended = bar.append(bar.menu_.get(), item); !appended) return appended.error();
  }
  return bar;
}

Status MenuBar::append(HMENU parent, const MenuItem& item) {
  BOOL appended = FALSE;
  const UINT state = item.enabled ? MF_ENABLED : MF_GRAYED;
  switch (item.kind) {
    case MenuItemKind::separator:
      appended = AppendMenuW(parent, MF_SEPARATOR, 0, nullptr);
      break;
    case MenuItemKind::submenu: {
      UniqueMenu popup(CreatePopupMenu());
      if (!popup) return Error{"cannot create the menu " + item.label + ": " + last_error_text()};
      for (const MenuItem& child : item.items) {
        if (Status added = append(popup.get(), child); !added) return added.error();
      }
      appended =
          AppendMenuW(parent, MF_POPUP | MF_STRING | state, reinterpret_cast<UINT_PTR>(popup.get()),
                      shown_label(item.label).c_str());
      // The parent destroys the pop-up from now on.
      if (appended) (void)popup.release();
      break;
    }
    case MenuItemKind::text:
    case MenuItemKind::check:
    case MenuItemKind::icon:
    case MenuItemKind::about: {
      // WM_COMMAND carries 16 bits of command number.
      if (next_command_ > 0xFFFF) return Error{"too many menu items"};
      const UINT command = next_command_++;
      appended = AppendMenuW(parent, MF_STRING | state, command, shown_label(item.label).c_str());
      if (appended) ids_[command] = item.id;
      break;
    }
  }
  if (!appended) return Error{"cannot add the menu item " + item.label + ": " + last_error_text()};
  return Status::ok();
}

const std::string* MenuBar::item_id(UINT command) const {
  auto found = ids_.find(command);
  return found == ids_.end() ? nullptr : &found->second;
}

std::string describe_menu(HMENU menu) { return describe_items(menu).dump(); }

}  // namespace shell::win32
