// The user's interface languages as the webview announces them to pages.
#pragma once

#include <string>
#include <vector>

namespace shell {

// Language tags ("de-DE", "de") for POSIX locale names ("de_DE.UTF-8", "de_DE@euro", "de"),
// most preferred first and without repeats. "C", "POSIX" and other names that are no language
// are left out; when nothing is left, the untranslated texts of the C locale count as "en-US".
std::vector<std::string> language_tags(const std::vector<std::string>& locale_names);

}  // namespace shell
