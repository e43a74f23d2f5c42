// The hooks of a test program: a window answers a test's request for its menu bar as Windows shows
// it (menus cannot be read from another process), and the AppUserModelID set is noted.
#include "test_hooks.hpp"

#include <string>

#include "menu_bar.hpp"

namespace shell::win32::test_hooks {
namespace {

// Its answer goes back as WM_COPYDATA to the window in WPARAM.
UINT describe_menu_message() {
  static const UINT message = RegisterWindowMessageW(L"Corvel.Test.DescribeMenu");
  return message;
}

void describe_menu_to(HWND window, HWND requester) {
  HMENU shown = GetMenu(window);
  std::string description = shown ? describe_menu(shown) : "null";
  COPYDATASTRUCT data{};
  data.dwData = describe_menu_message();
  data.cbData = static_cast<DWORD>(description.size());
  data.lpData = description.data();
  SendMessageW(requester, WM_COPYDATA, reinterpret_cast<WPARAM>(window),
               reinterpret_cast<LPARAM>(&data));
}

}  // namespace

bool answer_message(HWND window, UINT message, WPARAM wparam, LPARAM) {
  if (message != describe_menu_message()) return false;
  describe_menu_to(window, reinterpret_cast<HWND>(wparam));
  return true;
}

// Seen by the fake runtime (tests/windows/fake_webview2) in the environment of this process.
void app_user_model_id_set(const wchar_t* id) {
  int windows = 0;
  EnumWindows(
      [](HWND window, LPARAM count) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == GetCurrentProcessId()) ++*reinterpret_cast<int*>(count);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  for (HWND found = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); found != nullptr;
       found = FindWindowExW(HWND_MESSAGE, found, nullptr, nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(found, &owner);
    if (owner == GetCurrentProcessId()) ++windows;
  }
  SetEnvironmentVariableW(L"CORVEL_TEST_APP_USER_MODEL_ID", id);
  SetEnvironmentVariableW(L"CORVEL_TEST_WINDOWS_BEFORE_APP_USER_MODEL_ID",
                          std::to_wstring(windows).c_str());
}

}  // namespace shell::win32::test_hooks
