// The argument string a window's webview runtime is started with (the Windows backend hands it
// over when it creates the webview environment).
#pragma once

#include <string>
#include <string_view>

#include "shell/config.hpp"
#include "shell/result.hpp"

namespace shell {

// Runtime features that stay off in every webview of the shell.
inline constexpr std::string_view disabled_runtime_features =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
// The shell's webviews always let media play without a user gesture.
inline constexpr std::string_view autoplay_argument = " --autoplay-policy=no-user-gesture-required";

static_assert(disabled_runtime_features.size() == 62);
static_assert(autoplay_argument.size() == 43);

// The entry's replacement string when it has one; otherwise the fixed features, the autoplay
// policy and, for an entry with a proxy, " --proxy-server=" + scheme "://" host ":" port.
// Fails for a proxy that is neither http nor socks5 or that names no port.
Result<std::string> browser_arguments(const WindowEntry& entry);

}  // namespace shell
