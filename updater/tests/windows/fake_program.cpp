// A stand-in for the program and its installer in the updater's tests, built at two versions (its
// version resource, fake_program.rc). Run as an installer ("/S /D=<folder>") it puts itself in the
// folder as the program, which is how the tests see that the new version is in place; run without
// arguments it is the running program: it makes <itself>.running and ends when its standard input
// closes.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  std::wstring folder;
  bool silent = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring argument = argv[i];
    if (argument == L"/S") silent = true;
    if (argument.starts_with(L"/D=")) folder = argument.substr(3);
  }
  if (!silent && folder.empty()) {
    // Says it runs (a file beside it), then waits.
    wchar_t self[MAX_PATH];
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return 3;
    const std::wstring marker = std::wstring(self) + L".running";
    CloseHandle(CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) &&
           read > 0) {
    }
    return 0;
  }
  if (!silent || folder.empty()) return 2;
  wchar_t self[MAX_PATH];
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return 3;
  const std::wstring program = folder + L"\\corvel.exe";
  return CopyFileW(self, program.c_str(), FALSE) ? 0 : 4;
}
