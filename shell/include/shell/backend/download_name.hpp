// The file name a download is saved under. The server's name (from Content-Disposition, the
// address, or the page's `download` attribute) is reduced to one plain file name: no folder part,
// no way up, no control characters, not hidden, at most 255 bytes. A name that is taken gets a
// number before its extension: "estimate.pdf", "estimate (1).pdf", "estimate (2).pdf".
#pragma once

#include <string>
#include <string_view>

namespace shell {

// What stays of `suggested` as a file name; "download" when nothing does.
std::string download_file_name(std::string_view suggested);

// `name` with " (n)" before its extension ("archive.tar.gz" keeps ".tar.gz" whole); `name` for 0.
std::string numbered_file_name(std::string_view name, int n);

}  // namespace shell
