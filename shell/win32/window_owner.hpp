// The object a window of ours belongs to, for its window procedure.
#pragma once

#include <windows.h>

namespace shell::win32 {

// CreateWindowExW's last argument, kept in the window's user data from its first message
// (WM_NCCREATE) on; null for the messages before that and once the owner has let it go.
template <typename Owner>
Owner* window_owner(HWND window, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* owner = static_cast<Owner*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    return owner;
  }
  return reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace shell::win32
