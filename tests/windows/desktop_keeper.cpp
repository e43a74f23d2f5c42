// Keeps Wine's desktop open for a test run (see tools/wine-env): a program with a message-only
// window that waits until it is ended. It says "ready" on its standard output once the desktop
// exists: a test program started before that would start the desktop itself, and the desktop
// would hold that test's output pipe open for as long as it runs.
#include <windows.h>

#include <cstdio>

int main() {
  HWND window =
      CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (window == nullptr || GetDesktopWindow() == nullptr) return 1;
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  DestroyWindow(window);
  return 0;
}
