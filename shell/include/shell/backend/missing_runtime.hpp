// What the user is told when the machine has no webview runtime (Windows backend): a task dialog
// titled "Error" with the standard error icon, an OK button, and this text with one hyperlink in
// the task dialog's anchor markup; after it the window cannot be created.
#pragma once

#include <string_view>

namespace shell {

inline constexpr std::string_view runtime_download_url =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

inline constexpr std::string_view missing_runtime_title = "Error";

inline constexpr std::string_view missing_runtime_content =
    "Could not find the WebView2 Runtime.\n"
    "\n"
    "Make sure it is installed or download it from "
    "<A HREF=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\n"
    "\n"
    "You may have it installed on another user account, but it is not available for this one.\n";

// The window-creation error that ends start-up after the dialog.
inline constexpr std::string_view missing_runtime_error =
    "Could not find the webview runtime, make sure it is installed";

}  // namespace shell
