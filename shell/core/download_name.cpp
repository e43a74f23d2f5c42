#include "shell/backend/download_name.hpp"

#include <array>

namespace shell {
namespace {

bool is_trimmed(char c) { return c == ' ' || c == '.'; }

// The extension of `name` ("" for none), with the ".tar" of a compressed archive kept with it.
// One longer than max_extension_bytes is no extension: it would leave no room for the name.
std::string_view extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string_view found = name.substr(dot);
  if (const std::string_view stem = name.substr(0, dot);
      stem.size() > 4 && stem.ends_with(".tar")) {
    found = name.substr(dot - 4);
  }
  return found.size() <= max_extension_bytes ? found : std::string_view();
}

// Cuts `text` to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string_view cut(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The length of the well-formed UTF-8 sequence at the start of `text`, 0 if there is none.
std::size_t utf8_sequence(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether Windows takes `name` for a device ("CON", "nul.txt", "COM1 .log", "lpt9.tar.gz").
bool is_device_name(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper;
  for (char c : base) upper += ascii_upper(c);
  static constexpr std::array<std::string_view, 4> devices = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view device : devices) {
    if (upper == device) return true;
  }
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '0' && upper[3] <= '9';
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  // Only the last part of a path counts, whichever separator it uses.
  if (const std::size_t slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string name;
  for (std::size_t i = 0; i < suggested.size();) {
    const std::size_t length = utf8_sequence(suggested.substr(i));
    const auto byte = static_cast<unsigned char>(suggested[i]);
    if (length == 0 || byte < 0x20 || byte == 0x7F) {
      name += '_';
      ++i;
    } else {
      name += suggested.substr(i, length);
      i += length;
    }
  }
  // Leading dots would hide the file (and "." and ".." name folders); trailing ones and spaces
  // are lost by other systems the file may travel to.
  std::size_t first = 0;
  while (first < name.size() && is_trimmed(name[first])) ++first;
  std::size_t last = name.size();
  while (last > first && is_trimmed(name[last - 1])) --last;
  name = name.substr(first, last - first);
  if (name.empty()) return "download";
  if (is_device_name(name)) name.insert(0, "_");
  if (name.size() > max_download_name_bytes) {
    const std::string_view ext = extension(name);
    std::string_view stem = std::string_view(name).substr(0, name.size() - ext.size());
    stem = cut(stem, max_download_name_bytes - ext.size());
    // The cut may end at a space or dot, which the name may not end with.
    if (ext.empty()) {
      while (is_trimmed(stem.back())) stem.remove_suffix(1);
    }
    name = std::string(stem) + std::string(ext);
  }
  return name;
}

std::string numbered_file_name(std::string_view name, int n) {
  if (n <= 0) return std::string(name);
  const std::string_view ext = extension(name);
  const std::string number = " (" + std::to_string(n) + ")";
  std::string_view stem = name.substr(0, name.size() - ext.size());
  // Numbering a name at the limit shortens its stem, never its number or extension.
  stem = cut(stem, max_download_name_bytes - ext.size() - number.size());
  return std::string(stem) + number + std::string(ext);
}

std::string download_temporary_name(std::string_view name) {
  return std::string(name) + std::string(download_temporary_suffix);
}

}  // namespace shell
