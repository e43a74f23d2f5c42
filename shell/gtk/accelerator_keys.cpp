/*
 * Maps each named key to its GDK key value through one switch, with no state.
 */
#include "accelerator_keys.hpp"

namespace shell::gtk {

guint named_keyval(NamedKey key) {
  switch (key) {
    case NamedKey::space:
      return GDK_KEY_space;
    case NamedKey::tab:
      return GDK_KEY_Tab;
    case NamedKey::enter:
      // The main Enter key; the keypad's has a separate value, GDK_KEY_KP_Enter.
      return GDK_KEY_Return;
    case NamedKey::escape:
      return GDK_KEY_Escape;
    case NamedKey::backspace:
      return GDK_KEY_BackSpace;
    case NamedKey::delete_key:
      return GDK_KEY_Delete;
    case NamedKey::insert:
      return GDK_KEY_Insert;
    case NamedKey::home:
      return GDK_KEY_Home;
    case NamedKey::end:
      return GDK_KEY_End;
    case NamedKey::page_up:
      return GDK_KEY_Page_Up;
    case NamedKey::page_down:
      return GDK_KEY_Page_Down;
    case NamedKey::up:
      return GDK_KEY_Up;
    case NamedKey::down:
      return GDK_KEY_Down;
    case NamedKey::left:
      return GDK_KEY_Left;
    case NamedKey::right:
      return GDK_KEY_Right;
  }
  // Reached only by a value outside the cases above. The switch has no default, so compilers can
  // warn when a new NamedKey lacks a case.
  return GDK_KEY_VoidSymbol;
}

}  // namespace shell::gtk
