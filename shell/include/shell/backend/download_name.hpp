// The file name a download is saved under. The server's name (from Content-Disposition, the
// address, or the page's `download` attribute) is reduced to one plain file name: no folder part,
// no way up, no control characters or broken UTF-8, not hidden, no device name of Windows (the
// file may travel there), and short enough that every file the engine writes beside it fits the
// file system's 255 bytes: WebKit writes "<name>.wkdownload" first, and keeps a backup
// "<name>.wkdownload~" of a file already there. A name that is taken gets a number before its
// extension: "estimate.pdf", "estimate (1).pdf", "estimate (2).pdf".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

// What the engine adds to a download's name for the file it writes before renaming it.
inline constexpr std::string_view download_temporary_suffix = ".wkdownload";
// The longest name of a file in a folder (NAME_MAX of the usual Linux file systems).
inline constexpr std::size_t max_file_name_bytes = 255;
// The longest download name: the temporary name and its "~" backup fit as well.
inline constexpr std::size_t max_download_name_bytes =
    max_file_name_bytes - download_temporary_suffix.size() - 1;
// The longest extension kept when a name is shortened or numbered; a longer one is cut like the
// rest of the name.
inline constexpr std::size_t max_extension_bytes = 32;

// What stays of `suggested` as a file name; "download" when nothing does.
std::string download_file_name(std::string_view suggested);

// `name` with " (n)" before its extension ("archive.tar.gz" keeps ".tar.gz" whole); `name` for 0.
// The stem is shortened so that the result is at most max_download_name_bytes.
std::string numbered_file_name(std::string_view name, int n);

// The file the engine writes a download named `name` to before it has all of it.
std::string download_temporary_name(std::string_view name);

}  // namespace shell
