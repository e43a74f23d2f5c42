// Whether the fake runtime counts as installed: as the real runtime's installer does, a test
// registers the installed version as the string value "pv" of the runtime's EdgeUpdate client key,
// machine-wide (64-bit registry, or its 32-bit view under WOW6432Node) or for the current user.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "shell/result.hpp"

namespace fake_webview2 {

struct RuntimeRegistration {
  HKEY root;
  std::wstring key;
  REGSAM view;  // KEY_WOW64_64KEY, or 0 for the caller's own view
};

// The keys the runtime's installers write, in the order they are consulted.
std::vector<RuntimeRegistration> runtime_registrations();

// The version in the first registration whose "pv" names one. A missing key or value, an empty
// value and "0.0.0.0" (what an uninstall leaves behind) are no installation.
shell::Result<std::wstring> registered_runtime_version(
    const std::vector<RuntimeRegistration>& places);

}  // namespace fake_webview2
