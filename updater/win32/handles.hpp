// One owner per Windows handle of the updater, released by its destructor. The kinds are aliases
// of the handle template the shell's backends use (shell/backend/unique_handle.hpp, a header of
// the standard library alone: the updater links nothing of the shell).
#pragma once

#include <windows.h>
// After <windows.h>, whose types they need.
#include <objbase.h>
#include <winhttp.h>

#include "shell/backend/unique_handle.hpp"

namespace corvel::update::win32 {

using shell::Unique;

using UniqueHandle = Unique<void, CloseHandle>;  // processes, threads, files, snapshots
using UniqueInternet = Unique<void, WinHttpCloseHandle>;
using UniqueLocal = Unique<void, LocalFree>;
// A string the system allocated with CoTaskMemAlloc (SHGetKnownFolderPath).
using CoTaskString = Unique<wchar_t, CoTaskMemFree>;

// Files and snapshots, whose failure is INVALID_HANDLE_VALUE, held as an empty UniqueHandle.
inline UniqueHandle own_file(HANDLE handle) {
  return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

}  // namespace corvel::update::win32
