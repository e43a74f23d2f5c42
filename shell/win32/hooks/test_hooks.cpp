// The hooks of a test program: a window answers a test's request for its menu bar as Windows shows
// it (menus cannot be read from another process).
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

}  // namespace shell::win32::test_hooks
