#include "webview_options.hpp"

#include <shlobj.h>

#include "handles.hpp"
#include "native_errors.hpp"
#include "shell/backend/browser_arguments.hpp"
#include "text.hpp"

namespace shell::win32 {

Result<std::wstring> default_profile_folder(std::string_view identifier) {
  wchar_t* raw = nullptr;
  HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &raw);
  CoTaskString base(raw);  // owned even when the call failed
  if (FAILED(found) || !base) {
    return from_hresult(found, "cannot find the local application data folder");
  }
  return std::wstring(base.get()) + L"\\" + widen(identifier);
}

Result<std::wstring> program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return from_last_error("cannot find the program's folder");
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // cut short: try again with more room
  }
  const auto separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return errors::platform("cannot find the program's folder");
  path.resize(separator);
  return path;
}

Status create_folder(const std::wstring& folder) {
  int created = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS && created != ERROR_FILE_EXISTS) {
    return from_system_error(static_cast<DWORD>(created),
                             "cannot create the profile folder " + narrow(folder));
  }
  DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return errors::platform("cannot create the profile folder " + narrow(folder) +
                            ": a file of that name is in the way");
  }
  return Status::ok();
}

Result<std::wstring> user_interface_language() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (LCIDToLocaleName(GetUserDefaultUILanguage(), name, LOCALE_NAME_MAX_LENGTH,
                       LOCALE_ALLOW_NEUTRAL_NAMES) == 0) {
    return from_last_error("cannot name the user interface language");
  }
  return std::wstring(name);
}

Result<EnvironmentOptions> environment_options(const WindowEntry& entry, const AppConfig& config) {
  EnvironmentOptions options;
  // A folder named in the entry is used as it stands; the identifier matters only without one.
  if (entry.data_directory) {
    options.user_data_folder = widen(*entry.data_directory);
  } else {
    auto folder = default_profile_folder(config.identifier);
    if (!folder) return folder.error();
    options.user_data_folder = std::move(*folder);
  }
  auto arguments = browser_arguments(entry);
  if (!arguments) return arguments.error();
  options.additional_browser_arguments = widen(*arguments);
  auto language = user_interface_language();
  if (!language) return language.error();
  options.language = std::move(*language);
  options.browser_extensions_enabled = entry.browser_extensions_enabled;
  options.scroll_bar_style = entry.scroll_bar_style;
  return options;
}

// Fields not assigned here keep the defaults of WebviewSettings.
WebviewSettings webview_settings(const WindowEntry& entry) {
  WebviewSettings settings;
  settings.zoom_control = entry.zoom_hotkeys_enabled;
  settings.dev_tools = false;  // no setting turns the developer tools on in this build
  settings.scripts = !entry.javascript_disabled;
  settings.general_autofill = entry.general_autofill_enabled;
  settings.focus_on_creation = entry.focus;
  settings.shell_takes_file_drops = entry.drag_drop_enabled;
  return settings;
}

}  // namespace shell::win32
