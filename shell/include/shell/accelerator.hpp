// Keyboard shortcuts of menu items, as written ("CmdOrCtrl+Shift+S", "Alt+F4", "Ctrl+Plus"):
// one reader for every backend, which turns the parts into its own key codes and labels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

enum class NamedKey : std::uint8_t {
  space,
  tab,
  enter,
  escape,
  backspace,
  delete_key,
  insert,
  home,
  end,
  page_up,
  page_down,
  up,
  down,
  left,
  right,
};

struct Accelerator {
  bool ctrl = false;   // Ctrl, Control, CmdOrCtrl, CommandOrControl (Ctrl off macOS)
  bool alt = false;    // Alt, Option
  bool shift = false;  // Shift
  bool super = false;  // Super, Meta, Cmd, Command (the Windows key)
  // Exactly one key: a character (an upper-case letter, a digit or one of the punctuation marks
  // , . - = ; / \ [ ] ` ' and +), a function key F1 to F24, or a named key.
  enum class KeyKind : std::uint8_t { character, function, named } kind = KeyKind::character;
  char character = 0;
  std::uint8_t function = 0;
  NamedKey named = NamedKey::space;
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Reads `text`: modifiers and one key joined by "+", names in any ASCII letter case, no spaces.
// The error names what is wrong ("an accelerator needs a key", "unknown key \"Foo\"", ...).
Result<Accelerator> parse_accelerator(std::string_view text);

// How the shortcut reads in a menu on Linux and Windows: "Ctrl+Shift+S", "Alt+F4", "Ctrl+Plus".
std::string accelerator_label(const Accelerator& accelerator);

}  // namespace shell
