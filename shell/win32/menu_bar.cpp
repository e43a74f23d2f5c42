/*
 * Builds a native menu from the shell's description and can read one back as JSON. The build is a
 * depth-first walk: each item goes into its parent's menu, commands take rising numbers, and
 * shortcuts gather in one list shared by every level. That list becomes the accelerator table
 * after the walk, because a table's entries are fixed when it is created. The list is also kept
 * for looking up a key press by hand, and a map leads from command numbers back to the shell's
 * ids. Reading back asks Windows alone and uses none of this state.
 */
#include "menu_bar.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "images.hpp"
#include "native_errors.hpp"
#include "shell/accelerator.hpp"
#include "text.hpp"

namespace shell::win32 {
namespace {

// Menu labels are shown as written: an ampersand is doubled, so no label defines an access key.
std::wstring shown_label(const std::string& label) {
  std::wstring wide = widen(label);
  std::wstring shown;
  for (wchar_t c : wide) {
    // "Cut & paste" becomes "Cut && paste", which Windows draws with a single ampersand.
    if (c == L'&') shown += L'&';
    shown += c;
  }
  return shown;
}

// The key that carries `character` on the user's keyboard layout (letters and digits are their
// own key codes); the US layout's key where the layout has none.
WORD character_key(char character) {
  // Capitals only: a lower-case 'a' is 0x61, the code of VK_NUMPAD1, so it has to go on to the
  // layout lookup.
  if ((character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9')) {
    return static_cast<WORD>(character);
  }
  const SHORT scanned = VkKeyScanW(static_cast<wchar_t>(character));
  // The low byte is the key and the high byte the shift state the layout needs for the character.
  // The shift state is dropped: the modifiers come from the accelerator alone. On a US layout '+'
  // scans as 0x01BB, and 0xBB is VK_OEM_PLUS.
  if (scanned != -1) return static_cast<WORD>(LOBYTE(scanned));
  switch (character) {
    case ',':
      return VK_OEM_COMMA;
    case '.':
      return VK_OEM_PERIOD;
    case '-':
      return VK_OEM_MINUS;
    case '=':
    case '+':
      return VK_OEM_PLUS;
    case ';':
      return VK_OEM_1;
    case '/':
      return VK_OEM_2;
    case '`':
      return VK_OEM_3;
    case '[':
      return VK_OEM_4;
    case '\\':
      return VK_OEM_5;
    case ']':
      return VK_OEM_6;
    case '\'':
      return VK_OEM_7;
    default:
      // Zero stands for "no key"; table_entries then makes no entry.
      return 0;
  }
}

WORD named_key(NamedKey key) {
  switch (key) {
    case NamedKey::space:
      return VK_SPACE;
    case NamedKey::tab:
      return VK_TAB;
    case NamedKey::enter:
      return VK_RETURN;
    case NamedKey::escape:
      return VK_ESCAPE;
    case NamedKey::backspace:
      return VK_BACK;
    case NamedKey::delete_key:
      return VK_DELETE;
    case NamedKey::insert:
      return VK_INSERT;
    case NamedKey::home:
      return VK_HOME;
    case NamedKey::end:
      return VK_END;
    case NamedKey::page_up:
      return VK_PRIOR;
    case NamedKey::page_down:
      return VK_NEXT;
    case NamedKey::up:
      return VK_UP;
    case NamedKey::down:
      return VK_DOWN;
    case NamedKey::left:
      return VK_LEFT;
    case NamedKey::right:
      return VK_RIGHT;
  }
  return 0;
}

// The accelerator table's entries for `accelerator`: one key, and the keypad's plus besides the
// main keyboard's.
std::vector<ACCEL> table_entries(const Accelerator& accelerator, WORD command) {
  // FVIRTKEY makes `key` a virtual-key code; without it the table would take the number for a
  // character code.
  BYTE modifiers = FVIRTKEY;
  if (accelerator.ctrl) modifiers |= FCONTROL;
  if (accelerator.alt) modifiers |= FALT;
  if (accelerator.shift) modifiers |= FSHIFT;
  WORD key = 0;
  switch (accelerator.kind) {
    case Accelerator::KeyKind::character:
      key = character_key(accelerator.character);
      break;
    case Accelerator::KeyKind::function:
      // Function keys count from 1: F5 is 0x70 + 5 - 1 = 0x74, VK_F5.
      key = static_cast<WORD>(VK_F1 + accelerator.function - 1);
      break;
    case Accelerator::KeyKind::named:
      key = named_key(accelerator.named);
      break;
  }
  if (key == 0) return {};
  std::vector<ACCEL> entries{ACCEL{modifiers, key, command}};
  if (accelerator.kind == Accelerator::KeyKind::character && accelerator.character == '+') {
    entries.push_back(ACCEL{modifiers, VK_ADD, command});
  }
  return entries;
}

// The high bit says the key is down; the low bit is only the toggle state. GetKeyState answers as
// of the last message this thread took from its queue, so it fits the key message being handled.
bool held(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// Walks the menu by position and calls itself for pop-ups. An item that Windows cannot describe is
// left out, so the list can be shorter than the menu.
nlohmann::json describe_items(HMENU menu) {
  nlohmann::json items = nlohmann::json::array();
  const int count = GetMenuItemCount(menu);
  for (int position = 0; position < count; ++position) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING | MIIM_BITMAP;
    info.dwTypeData = text;
    // The size counts the terminator, so a text longer than 255 characters is read cut short.
    info.cch = static_cast<UINT>(std::size(text));
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info)) continue;
    nlohmann::json item;
    if (info.fType & MFT_SEPARATOR) {
      item["type"] = "separator";
    } else {
      item["type"] = info.hSubMenu ? "popup" : "string";
      item["text"] = narrow(text);
      item["enabled"] = (info.fState & MFS_DISABLED) == 0;
      item["checked"] = (info.fState & MFS_CHECKED) != 0;
      item["bitmap"] = info.hbmpItem != nullptr;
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

Result<MenuBar> MenuBar::build(const Menu& menu, Kind kind) {
  MenuBar bar;
  bar.menu_.reset(kind == Kind::bar ? CreateMenu() : CreatePopupMenu());
  if (!bar.menu_) return from_last_error("cannot create a menu");
  for (const MenuItem& item : menu.items) {
    if (Status appended = bar.append(bar.menu_.get(), item); !appended) return appended.error();
  }
  // With no shortcut the handle stays null, as accelerators() promises.
  if (!bar.keys_.empty()) {
    bar.accelerators_.reset(
        CreateAcceleratorTableW(bar.keys_.data(), static_cast<int>(bar.keys_.size())));
    if (!bar.accelerators_) {
      return from_last_error("cannot create the menu's keyboard shortcuts");
    }
  }
  return bar;
}

Status MenuBar::append(HMENU parent, const MenuItem& item) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_STATE;
  info.fState = item.enabled ? MFS_ENABLED : MFS_DISABLED;
  std::wstring text = shown_label(item.label);
  // Owns the pop-up until it is inserted, so an early return destroys it with the children it
  // already has.
  UniqueMenu popup;

  if (item.kind == MenuItemKind::separator) {
    info.fType = MFT_SEPARATOR;
    info.fState = 0;
  } else {
    info.fType = MFT_STRING;
    info.fMask |= MIIM_STRING;
  }
  switch (item.kind) {
    case MenuItemKind::separator:
      break;
    case MenuItemKind::submenu:
      popup.reset(CreatePopupMenu());
      if (!popup) return from_last_error("cannot create the menu " + item.label);
      // Children are numbered before the next sibling: File with Open and Quit, followed by the
      // command Help, gives Open 1, Quit 2 and Help 3. Submenus and separators use no number.
      for (const MenuItem& child : item.items) {
        if (Status added = append(popup.get(), child); !added) return added.error();
      }
      info.fMask |= MIIM_SUBMENU;
      info.hSubMenu = popup.get();
      break;
    case MenuItemKind::text:
    case MenuItemKind::check:
    case MenuItemKind::icon:
    case MenuItemKind::about: {
      // WM_COMMAND carries 16 bits of command number.
      if (next_command_ > 0xFFFF) return errors::platform("too many menu items");
      const UINT command = next_command_++;
      info.fMask |= MIIM_ID;
      info.wID = command;
      if (item.kind == MenuItemKind::check && item.checked) info.fState |= MFS_CHECKED;
      if (item.kind == MenuItemKind::icon && item.icon) {
        // GetSystemMetrics returns 0 when it fails; the lower bound of 1 keeps the target size
        // from being zero.
        auto bitmap = make_menu_bitmap(scaled_to_fit(
            *item.icon, static_cast<std::uint32_t>(std::max(GetSystemMetrics(SM_CXSMICON), 1))));
        if (!bitmap) {
          return errors::because("the icon of the menu item " + item.label, bitmap.error());
        }
        info.fMask |= MIIM_BITMAP;
        info.hbmpItem = static_cast<HBITMAP>(bitmap->get());
        bitmaps_.push_back(std::move(*bitmap));
      }
      if (item.accelerator) {
        auto accelerator = parse_accelerator(*item.accelerator);
        if (!accelerator) {
          return errors::because("the shortcut of the menu item " + item.label,
                                 accelerator.error());
        }
        // Windows keeps the shortcuts with the Windows key for itself: such a shortcut is
        // neither shown nor bound.
        if (!accelerator->super) {
          std::vector<ACCEL> entries = table_entries(*accelerator, static_cast<WORD>(command));
          // The text and the table change together: a shortcut whose key cannot be found is not
          // shown either. The tab starts the menu's shortcut column.
          if (!entries.empty()) {
            text += L'\t' + widen(accelerator_label(*accelerator));
            keys_.insert(keys_.end(), entries.begin(), entries.end());
          }
        }
      }
      ids_[command] = item.id;
      break;
    }
  }
  // Set only now: adding the shortcut above may have moved the string's buffer. Without
  // MIIM_STRING, as for a separator, the pointer is ignored.
  info.dwTypeData = text.data();
  // Inserting by position at the current count adds the item at the end.
  if (!InsertMenuItemW(parent, static_cast<UINT>(GetMenuItemCount(parent)), TRUE, &info)) {
    return from_last_error("cannot add the menu item " + item.label);
  }
  // The parent destroys the pop-up from now on.
  (void)popup.release();
  return Status::ok();
}

// The pointer leads into ids_, so it must not be kept longer than the map's entry.
const std::string* MenuBar::item_id(UINT command) const {
  auto found = ids_.find(command);
  return found == ids_.end() ? nullptr : &found->second;
}

std::string describe_menu(HMENU menu) { return describe_items(menu).dump(); }

}  // namespace shell::win32

namespace shell::win32 {

std::optional<WORD> MenuBar::command_for_key(WPARAM key) const {
  BYTE modifiers = FVIRTKEY;
  if (held(VK_CONTROL)) modifiers |= FCONTROL;
  if (held(VK_MENU)) modifiers |= FALT;
  if (held(VK_SHIFT)) modifiers |= FSHIFT;
  for (const ACCEL& entry : keys_) {
    // The modifiers must match exactly: with Ctrl+Shift held, an entry for Ctrl+S is passed over.
    // Of two items with the same shortcut, the one appended first wins.
    if (entry.key == key && entry.fVirt == modifiers) return entry.cmd;
  }
  return std::nullopt;
}

}  // namespace shell::win32
