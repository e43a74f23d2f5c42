#include "shell/backend/download_name.hpp"

#include <array>

namespace shell {
namespace {

constexpr std::size_t max_name_bytes = 255;

bool is_trimmed(char c) { return c == ' ' || c == '.'; }

// The extension of `name` ("" for none), with the ".tar" of a compressed archive kept with it.
std::string_view extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string_view stem = name.substr(0, dot);
  if (stem.size() > 4 && stem.ends_with(".tar")) return name.substr(dot - 4);
  return name.substr(dot);
}

// Cuts `text` to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string_view cut(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  // Only the last part of a path counts, whichever separator it uses.
  if (const std::size_t slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string name;
  for (char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    name += (byte < 0x20 || byte == 0x7F) ? '_' : c;
  }
  // Leading dots would hide the file (and "." and ".." name folders); trailing ones and spaces
  // are lost by other systems the file may travel to.
  std::size_t first = 0;
  while (first < name.size() && is_trimmed(name[first])) ++first;
  std::size_t last = name.size();
  while (last > first && is_trimmed(name[last - 1])) --last;
  name = name.substr(first, last - first);
  if (name.empty()) return "download";
  if (name.size() > max_name_bytes) {
    std::string_view ext = extension(name);
    if (ext.size() > 32) ext = {};
    std::string_view stem = std::string_view(name).substr(0, name.size() - ext.size());
    name = std::string(cut(stem, max_name_bytes - ext.size())) + std::string(ext);
  }
  return name;
}

std::string numbered_file_name(std::string_view name, int n) {
  if (n <= 0) return std::string(name);
  const std::string_view ext = extension(name);
  const std::string number = " (" + std::to_string(n) + ")";
  std::string_view stem = name.substr(0, name.size() - ext.size());
  // Numbering a name at the limit shortens its stem, never its number or extension.
  stem = cut(stem, max_name_bytes - ext.size() - number.size());
  return std::string(stem) + number + std::string(ext);
}

}  // namespace shell
