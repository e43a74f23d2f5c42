// One owner for every Windows resource of the backend: a handle is released by the destructor of
// the object that holds it, never by hand.
#pragma once

#include <windows.h>
// After <windows.h>, whose types it needs.
#include <objbase.h>
#include <ole2.h>

#include <utility>

namespace shell::win32 {

// A unique owner of a handle of some kind. `Traits` gives the empty value and the release call.
template <class Traits>
class Unique {
 public:
  using Handle = typename Traits::Handle;

  Unique() = default;
  explicit Unique(Handle handle) : handle_(handle) {}
  Unique(const Unique&) = delete;
  Unique& operator=(const Unique&) = delete;
  Unique(Unique&& other) noexcept : handle_(other.release()) {}
  Unique& operator=(Unique&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Unique() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != Traits::empty(); }

  // Gives up ownership without releasing: for a handle that something else has released.
  [[nodiscard]] Handle release() { return std::exchange(handle_, Traits::empty()); }
  void reset(Handle handle = Traits::empty()) {
    Handle old = std::exchange(handle_, handle);
    if (old != Traits::empty()) Traits::close(old);
  }

 private:
  Handle handle_ = Traits::empty();
};

struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle empty() { return nullptr; }
  static void close(Handle handle) { CloseHandle(handle); }
};
// Kernel objects that report failure with a null handle (threads, events, processes).
using UniqueHandle = Unique<KernelHandleTraits>;

struct FileHandleTraits {
  using Handle = HANDLE;
  static Handle empty() { return INVALID_HANDLE_VALUE; }
  static void close(Handle handle) { CloseHandle(handle); }
};
// Files, which report failure with INVALID_HANDLE_VALUE.
using UniqueFile = Unique<FileHandleTraits>;

struct WindowTraits {
  using Handle = HWND;
  static Handle empty() { return nullptr; }
  static void close(Handle handle) { DestroyWindow(handle); }
};
using UniqueWindow = Unique<WindowTraits>;

struct MenuTraits {
  using Handle = HMENU;
  static Handle empty() { return nullptr; }
  static void close(Handle handle) { DestroyMenu(handle); }
};
using UniqueMenu = Unique<MenuTraits>;

struct AcceleratorTableTraits {
  using Handle = HACCEL;
  static Handle empty() { return nullptr; }
  static void close(Handle handle) { DestroyAcceleratorTable(handle); }
};
using UniqueAcceleratorTable = Unique<AcceleratorTableTraits>;

struct IconTraits {
  using Handle = HICON;
  static Handle empty() { return nullptr; }
  static void close(Handle handle) { DestroyIcon(handle); }
};
using UniqueIcon = Unique<IconTraits>;

struct GdiObjectTraits {
  using Handle = HGDIOBJ;
  static Handle empty() { return nullptr; }
  static void close(Handle handle) { DeleteObject(handle); }
};
using UniqueGdiObject = Unique<GdiObjectTraits>;

struct ModuleTraits {
  using Handle = HMODULE;
  static Handle empty() { return nullptr; }
  static void close(Handle handle) { FreeLibrary(handle); }
};
using UniqueModule = Unique<ModuleTraits>;

struct RegistryKeyTraits {
  using Handle = HKEY;
  static Handle empty() { return nullptr; }
  static void close(Handle handle) { RegCloseKey(handle); }
};
using UniqueKey = Unique<RegistryKeyTraits>;

struct CoTaskMemoryTraits {
  using Handle = wchar_t*;
  static Handle empty() { return nullptr; }
  static void close(Handle handle) { CoTaskMemFree(handle); }
};
// A string the system allocated with CoTaskMemAlloc (SHGetKnownFolderPath).
using CoTaskString = Unique<CoTaskMemoryTraits>;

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
