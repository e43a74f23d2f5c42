/*
 * Finds the registered runtime version by trying a list of registry places in order. Each place is
 * read by a helper that turns every failure into an empty string, so the search simply moves on to
 * the next, and only an exhausted list becomes an error.
 */
#include "installed_runtime.hpp"

#include "handles.hpp"

using shell::win32::UniqueKey;

namespace fake_webview2 {
namespace {

constexpr wchar_t client_key[] =
    L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::wstring read_version(const RuntimeRegistration& place) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(place.root, place.key.c_str(), 0, KEY_QUERY_VALUE | place.view, &raw) !=
      ERROR_SUCCESS) {
    return {};
  }
  UniqueKey key(raw);
  DWORD size = 0;
  // The first call only asks for the size, in bytes and with the terminator: "1.2" gives 8, hence
  // 4 characters below.
  if (RegGetValueW(key.get(), nullptr, L"pv", RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size < sizeof(wchar_t)) {
    return {};
  }
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(key.get(), nullptr, L"pv", RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

}  // namespace

std::vector<RuntimeRegistration> runtime_registrations() {
  const std::wstring key = client_key;
  // Both machine-wide keys are opened in the 64-bit view, so the 32-bit one is reached by spelling
  // out WOW6432Node.
  return {
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\" + key, KEY_WOW64_64KEY},
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + key, KEY_WOW64_64KEY},
      {HKEY_CURRENT_USER, L"Software\\" + key, 0},
  };
}

shell::Result<std::wstring> registered_runtime_version(
    const std::vector<RuntimeRegistration>& places) {
  for (const RuntimeRegistration& place : places) {
    std::wstring version = read_version(place);
    if (!version.empty() && version != L"0.0.0.0") return version;
  }
  return shell::Error{shell::ErrorKind::unavailable, "no webview runtime is registered"};
}

}  // namespace fake_webview2
