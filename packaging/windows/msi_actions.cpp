// The custom action of the Windows Installer package (corvel.wxs), in the package's Binary
// table: Windows Installer loads it while it installs, and unloads it afterwards.
// The system's types first, which the installer headers use.
// clang-format off
#include <windows.h>
#include <msi.h>
#include <msiquery.h>
// clang-format on

#include <string>

namespace {

// A record of the installer, closed with its owner.
class Record {
 public:
  explicit Record(MSIHANDLE handle) : handle_(handle) {}
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ~Record() {
    if (handle_ != 0) MsiCloseHandle(handle_);
  }
  MSIHANDLE get() const { return handle_; }

 private:
  MSIHANDLE handle_;
};

std::wstring property(MSIHANDLE install, const wchar_t* name) {
  DWORD length = 0;
  wchar_t none[1] = {};
  if (MsiGetPropertyW(install, name, none, &length) != ERROR_MORE_DATA) return {};
  std::wstring value(length + 1, L'\0');
  length = static_cast<DWORD>(value.size());
  if (MsiGetPropertyW(install, name, value.data(), &length) != ERROR_SUCCESS) return {};
  value.resize(length);
  return value;
}

}  // namespace

// Says what the property WEBVIEW2_NOTICE says (formatted: [ProductName] and the like are filled
// in) as a warning: a message box with the installer's user interface, a line of the log without
// it. The install goes on either way.
extern "C" __declspec(dllexport) UINT __stdcall ShowRuntimeNotice(MSIHANDLE install) {
  const std::wstring text = property(install, L"WEBVIEW2_NOTICE");
  if (text.empty()) return ERROR_SUCCESS;
  Record record(MsiCreateRecord(0));
  if (record.get() == 0 || MsiRecordSetStringW(record.get(), 0, text.c_str()) != ERROR_SUCCESS) {
    return ERROR_SUCCESS;
  }
  MsiProcessMessage(install,
                    static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_WARNING | MB_OK | MB_ICONWARNING),
                    record.get());
  return ERROR_SUCCESS;
}
