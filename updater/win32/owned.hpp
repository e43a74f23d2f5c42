// One owner per Windows handle of the updater, released by its destructor.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <utility>

namespace corvel::update::win32 {

// Holds one handle and closes it when its owner goes: copying is deleted, a move leaves the source
// empty, and both the destructor and move assignment go through reset(). The zero value Handle{}
// means empty and does not reach Close, so a call with another failure value needs it mapped to
// null first, as own_file does.
template <class Handle, auto Close>
class Owned {
 public:
  Owned() = default;
  explicit Owned(Handle handle) : handle_(handle) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, Empty)) {}
  Owned& operator=(Owned&& other) noexcept {
    // Without this test, moving an owner onto itself would close the handle it still holds.
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, Empty);
    }
    return *this;
  }
  ~Owned() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != Empty; }
  void reset() {
    // The member is emptied before Close runs, so a second reset() finds nothing to close.
    if (handle_ != Empty) Close(std::exchange(handle_, Empty));
  }

 private:
  static constexpr Handle Empty = Handle{};
  Handle handle_ = Empty;
};

inline void close_handle(HANDLE handle) { CloseHandle(handle); }
inline void close_internet(HINTERNET handle) { WinHttpCloseHandle(handle); }
inline void free_local(HLOCAL memory) { LocalFree(memory); }
inline void close_key(HKEY key) { RegCloseKey(key); }

using OwnedHandle = Owned<HANDLE, close_handle>;
// Files and snapshots, whose failure is INVALID_HANDLE_VALUE, held as an empty OwnedHandle.
inline OwnedHandle own_file(HANDLE handle) {
  return OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}
using OwnedInternet = Owned<HINTERNET, close_internet>;
using OwnedLocal = Owned<HLOCAL, free_local>;
using OwnedKey = Owned<HKEY, close_key>;

}  // namespace corvel::update::win32
