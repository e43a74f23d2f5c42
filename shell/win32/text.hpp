// Text at the border with Windows: the shell speaks UTF-8, Windows UTF-16.
#pragma once

#include <windows.h>

#include <string>

#include "shell/backend/utf16.hpp"

namespace shell::win32 {

using shell::narrow;
using shell::widen;

// The system's message for an error code, followed by the code: "Access is denied. (error 5)".
// As an error with its kind and code: native_errors.hpp.
std::string system_error_text(DWORD code);

}  // namespace shell::win32
