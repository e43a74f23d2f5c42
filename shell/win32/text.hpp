// Text at the border with Windows: the shell speaks UTF-8, Windows UTF-16.
#pragma once

#include <windows.h>

#include <string>

#include "shell/backend/utf16.hpp"

namespace shell::win32 {

using shell::narrow;
using shell::widen;

// The system's message for an error code, followed by the code: "Access is denied. (error 5)".
std::string system_error_text(DWORD code);
// The same for GetLastError(), read first thing.
std::string last_error_text();

}  // namespace shell::win32
