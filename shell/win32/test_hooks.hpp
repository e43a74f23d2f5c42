// What a test program of this backend adds to it, all in one place. A shipped program links the
// definitions of hooks/shipped_hooks.cpp, which do nothing, and a test program those of
// hooks/test_hooks.cpp; the choice is made at link time (CMakeLists.txt: shell_win32_program),
// as for the webview runtime's entry points, so a shipped program carries none of the test code.
#pragma once

#include <windows.h>

namespace shell::win32::test_hooks {

// A message to `window` that the window itself does not handle. Returns true when it was a test's
// and has been answered.
bool answer_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace shell::win32::test_hooks
