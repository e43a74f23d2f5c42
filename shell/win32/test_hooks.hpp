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

// The process's AppUserModelID was set to `id` now. Wine keeps none to read back
// (GetCurrentProcessExplicitAppUserModelID answers E_NOTIMPL): the test program notes it, with
// how many windows the process had by then, for the fake runtime's record.
void app_user_model_id_set(const wchar_t* id);

}  // namespace shell::win32::test_hooks
