// What the backend hands the webview runtime for a window: the profile folder, the language, the
// argument string and the settings, all settled from the configuration record.
#pragma once

#include <string>
#include <string_view>

#include "shell/config.hpp"
#include "shell/result.hpp"
#include "webview_runtime.hpp"

namespace shell::win32 {

// The user's local application-data folder joined with `identifier` as one more component.
Result<std::wstring> default_profile_folder(std::string_view identifier);

// The folder of the running program (where its loader and resources sit).
Result<std::wstring> program_folder();

// Creates `folder` together with any missing parents; an existing folder is used as it is.
Status create_folder(const std::wstring& folder);

// The user's default user-interface language as a locale name ("en-US", or a neutral "de").
Result<std::wstring> user_interface_language();

// The environment options of the webview of `entry`: the entry's data folder or the default
// profile folder, the browser argument string, the user's language, extensions as the entry says.
Result<EnvironmentOptions> environment_options(const WindowEntry& entry, const AppConfig& config);

// The settings that the shell fixes and the entry chooses.
WebviewSettings webview_settings(const WindowEntry& entry);

}  // namespace shell::win32
