// The hooks of a shipped program: none of them does anything.
#include "test_hooks.hpp"

namespace shell::win32::test_hooks {

bool answer_message(HWND, UINT, WPARAM, LPARAM) { return false; }

void app_user_model_id_set(const wchar_t*) {}

}  // namespace shell::win32::test_hooks
