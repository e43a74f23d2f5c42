// One owner for every Windows resource of the backend: a handle is released by the destructor of
// the object that holds it, never by hand. The kinds are aliases of the backends' handle template
// (shell/backend/unique_handle.hpp); COM objects have their own pointer (com.hpp).
#pragma once

#include <windows.h>
// After <windows.h>, whose types it needs.
#include <objbase.h>
#include <ole2.h>

#include <type_traits>

#include "shell/backend/unique_handle.hpp"

namespace shell::win32 {

// Each kind of handle, with the call that gives it back. Null is the empty value of every kind:
// where the system reports failure with INVALID_HANDLE_VALUE (files), the caller takes the handle
// only when it is valid.
using UniqueHandle = Unique<void, CloseHandle>;  // kernel objects: threads, events, files
using UniqueWindow = Unique<std::remove_pointer_t<HWND>, DestroyWindow>;
using UniqueMenu = Unique<std::remove_pointer_t<HMENU>, DestroyMenu>;
using UniqueAcceleratorTable = Unique<std::remove_pointer_t<HACCEL>, DestroyAcceleratorTable>;
using UniqueIcon = Unique<std::remove_pointer_t<HICON>, DestroyIcon>;
using UniqueGdiObject = Unique<void, DeleteObject>;
using UniqueModule = Unique<std::remove_pointer_t<HMODULE>, FreeLibrary>;
using UniqueKey = Unique<std::remove_pointer_t<HKEY>, RegCloseKey>;
// A string the system allocated with CoTaskMemAlloc (SHGetKnownFolderPath).
using CoTaskString = Unique<wchar_t, CoTaskMemFree>;
// A string the system allocated with LocalAlloc (FormatMessage).
using LocalString = Unique<wchar_t, LocalFree>;

// A single-threaded COM apartment with OLE on this thread for the lifetime of the object: the
// webview runtime, the shell's dialogs and its drop targets need one on the event-loop thread.
class ComApartment {
 public:
  ComApartment() : result_(OleInitialize(nullptr)) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (SUCCEEDED(result_)) OleUninitialize();
  }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

}  // namespace shell::win32
