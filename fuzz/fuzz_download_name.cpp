// Fuzzes the download name: the input is the name a server suggests. Whatever it is, the name the
// file is saved under, and every name the engine writes beside it, must be one plain, visible file
// name within the file system's limit; so must each numbered name tried when it is taken.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/backend/download_name.hpp"

namespace {

void check(bool holds) {
  if (!holds) __builtin_trap();
}

bool is_device(std::string_view name) {
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '0' && base[3] <= '9';
}

// Every byte sequence of `text` is well-formed UTF-8 (no overlong form, no surrogate).
bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80                ? 1
                         : c >= 0xC2 && c < 0xE0 ? 2
                         : c >= 0xE0 && c < 0xF0 ? 3
                         : c >= 0xF0 && c < 0xF5 ? 4
                                                 : 0;
    if (length == 0 || i + length > text.size()) return false;
    std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

void check_name(std::string_view name) {
  check(!name.empty());
  check(name != "." && name != "..");
  check(name.front() != '.');  // neither hidden nor a way up
  check(name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos);
  for (char c : name) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  check(!is_device(name));
  check(is_utf8(name));
  check(name.size() <= shell::max_download_name_bytes);
  // The engine's temporary file and the "~" backup it may keep of it.
  const std::string temporary = shell::download_temporary_name(name);
  check(temporary.starts_with(name));
  check(temporary.size() + 1 <= shell::max_file_name_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view suggested(reinterpret_cast<const char*>(data), size);
  const std::string name = shell::download_file_name(suggested);
  check_name(name);
  // Made safe once is safe: a second pass changes nothing.
  check(shell::download_file_name(name) == name);
  for (int n : {1, 2, 999, INT_MAX}) {
    const std::string numbered = shell::numbered_file_name(name, n);
    check_name(numbered);
    check(numbered.find(" (" + std::to_string(n) + ")") != std::string::npos);
  }
  return 0;
}
