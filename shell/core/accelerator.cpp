/*
 * Reads shortcut texts such as "Ctrl+Shift+K" into an Accelerator, a set of modifier flags plus
 * one key, and writes an Accelerator back as a label. The parser cuts the text at each '+' and
 * offers every part first as a modifier, then as a key, which has to come last. The two helpers
 * fill the same Accelerator in place and leave it untouched when they do not know a part. Names
 * are matched without regard to ASCII case.
 */
#include "shell/accelerator.hpp"

#include <array>
#include <utility>

#include "shell/url.hpp"
#include "url_parts.hpp"

namespace shell {
namespace {

using Named = std::pair<std::string_view, NamedKey>;
// Several spellings may share a key, but a label shows just one: "return" is read as enter and
// shown as "Enter".
constexpr std::array named_keys{
    Named{"space", NamedKey::space},
    Named{"tab", NamedKey::tab},
    Named{"enter", NamedKey::enter},
    Named{"return", NamedKey::enter},
    Named{"escape", NamedKey::escape},
    Named{"esc", NamedKey::escape},
    Named{"backspace", NamedKey::backspace},
    Named{"delete", NamedKey::delete_key},
    Named{"del", NamedKey::delete_key},
    Named{"insert", NamedKey::insert},
    Named{"home", NamedKey::home},
    Named{"end", NamedKey::end},
    Named{"pageup", NamedKey::page_up},
    Named{"pagedown", NamedKey::page_down},
    Named{"pgup", NamedKey::page_up},
    Named{"pgdn", NamedKey::page_down},
    Named{"up", NamedKey::up},
    Named{"arrowup", NamedKey::up},
    Named{"down", NamedKey::down},
    Named{"arrowdown", NamedKey::down},
    Named{"left", NamedKey::left},
    Named{"arrowleft", NamedKey::left},
    Named{"right", NamedKey::right},
    Named{"arrowright", NamedKey::right},
};

// Labels, in the order of NamedKey.
constexpr std::array<std::string_view, 15> named_labels{
    "Space", "Tab",  "Enter", "Esc", "Backspace", "Delete", "Insert", "Home",
    "End",   "PgUp", "PgDn",  "Up",  "Down",      "Left",   "Right"};

constexpr std::string_view punctuation = ",.-=;/\\[]`'";

bool set_modifier(std::string_view name, Accelerator& out) {
  bool* flag = nullptr;
  // "cmdorctrl" sets ctrl, while "cmd" alone sets super. A repeated modifier merely sets its flag
  // again.
  if (equal_ignoring_ascii_case(name, "ctrl") || equal_ignoring_ascii_case(name, "control") ||
      equal_ignoring_ascii_case(name, "cmdorctrl") ||
      equal_ignoring_ascii_case(name, "commandorcontrol")) {
    flag = &out.ctrl;
  } else if (equal_ignoring_ascii_case(name, "alt") || equal_ignoring_ascii_case(name, "option")) {
    flag = &out.alt;
  } else if (equal_ignoring_ascii_case(name, "shift")) {
    flag = &out.shift;
  } else if (equal_ignoring_ascii_case(name, "super") || equal_ignoring_ascii_case(name, "meta") ||
             equal_ignoring_ascii_case(name, "cmd") || equal_ignoring_ascii_case(name, "command")) {
    flag = &out.super;
  }
  if (flag == nullptr) return false;
  *flag = true;
  return true;
}

// The name must not be empty, as its first character is read unchecked; parse_accelerator refuses
// empty parts beforehand.
bool set_key(std::string_view name, Accelerator& out) {
  if (name.size() == 1) {
    const char c = name[0];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // Clearing bit 0x20 makes the letter upper case (0x6B 'k' becomes 0x4B 'K'), so both cases
      // give the same key.
      out.character = static_cast<char>(c & ~0x20);
    } else if ((c >= '0' && c <= '9') || c == '+' ||
               punctuation.find(c) != std::string_view::npos) {
      out.character = c;
    } else {
      return false;
    }
    out.kind = Accelerator::KeyKind::character;
    return true;
  }
  if (equal_ignoring_ascii_case(name, "plus")) {
    out.kind = Accelerator::KeyKind::character;
    out.character = '+';
    return true;
  }
  // A lone "f" was taken as a letter above, so a second character exists here. The length limit
  // leaves at most two digits.
  if ((name[0] == 'f' || name[0] == 'F') && name.size() <= 3) {
    unsigned number = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return false;
      number = number * 10 + static_cast<unsigned>(c - '0');
    }
    // The leading zero test refuses "F05", which would otherwise pass as 5; "F24" is the highest
    // accepted.
    if (name[1] == '0' || number < 1 || number > 24) return false;
    out.kind = Accelerator::KeyKind::function;
    out.function = static_cast<std::uint8_t>(number);
    return true;
  }
  for (const auto& [text, key] : named_keys) {
    if (equal_ignoring_ascii_case(name, text)) {
      out.kind = Accelerator::KeyKind::named;
      out.named = key;
      return true;
    }
  }
  return false;
}

// An accelerator text that names no key this shell knows.
Error unreadable(std::string why) { return {ErrorKind::invalid_argument, std::move(why)}; }

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  if (text.empty()) return unreadable("an accelerator cannot be empty");
  Accelerator out;
  bool have_key = false;
  std::size_t start = 0;
  // The bound includes the text's size so that "Ctrl+" gets one more round, with start at 5, and
  // fails there for its empty part.
  while (start <= text.size()) {
    std::size_t plus = text.find('+', start);
    // "Ctrl++" ends in the plus key itself.
    if (plus == start && plus + 1 == text.size()) plus = std::string_view::npos;
    // For "Ctrl++" the first round takes "Ctrl" and moves start to 5; the second takes the
    // remaining "+" as the key.
    const std::string_view part =
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    if (part.empty()) {
      return unreadable("accelerator \"" + std::string(text) + "\" has an empty part");
    }
    // This comes before the modifier test, so "K+Ctrl" is refused as well.
    if (have_key) {
      return unreadable("accelerator \"" + std::string(text) + "\" has more than one key");
    }
    if (!set_modifier(part, out)) {
      if (!set_key(part, out)) return unreadable("unknown key \"" + std::string(part) + "\"");
      have_key = true;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!have_key) return unreadable("accelerator \"" + std::string(text) + "\" names no key");
  return out;
}

// Modifiers come out in a fixed order, whatever the order read: "shift+ctrl+k" becomes
// "Ctrl+Shift+K".
std::string accelerator_label(const Accelerator& accelerator) {
  std::string label;
  if (accelerator.ctrl) label += "Ctrl+";
  if (accelerator.super) label += "Super+";
  if (accelerator.alt) label += "Alt+";
  if (accelerator.shift) label += "Shift+";
  switch (accelerator.kind) {
    case Accelerator::KeyKind::character:
      if (accelerator.character == '+') {
        // Spelled out to stand apart from the separators; set_key reads "Plus" back as '+'.
        label += "Plus";
      } else {
        label += accelerator.character;
      }
      break;
    case Accelerator::KeyKind::function:
      label += "F" + std::to_string(accelerator.function);
      break;
    case Accelerator::KeyKind::named:
      // The enum's value is the index, unchecked, so a new NamedKey needs its label at the
      // matching position.
      label += named_labels[static_cast<std::size_t>(accelerator.named)];
      break;
  }
  return label;
}

}  // namespace shell
