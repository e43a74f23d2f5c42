// Whether a window shows the strip that names another site, and what it says.
#pragma once

#include <optional>
#include <string_view>

#include "shell/backend/site_strip.hpp"
#include "shell/url.hpp"

namespace shell {

// The strip for a window whose webview shows the document at `address`, when the application's
// own pages are those of `app`'s origin. None for the application's own pages, for the shell's
// own pages (`shell_page`: the error and crash pages, which say what happened themselves), and
// before there is any document (an empty address).
std::optional<SiteStrip> site_strip_for(std::string_view address, const Url& app, bool shell_page);

}  // namespace shell
