// Text at the border with Windows: UTF-8 and the UTF-16 of Windows calls (the shell's
// conversions), and how the log writes a code.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "shell/backend/utf16.hpp"

namespace corvel::update::win32 {

using shell::narrow;
using shell::widen;

// "0x800B0100": how the log shows a Windows error or status code.
inline std::string code_text(unsigned long code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", code);
  return text;
}

}  // namespace corvel::update::win32
