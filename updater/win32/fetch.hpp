// Fetching over https with WinHTTP: the system's proxy settings (automatic configuration too)
// and its certificate store, no redirects (the installer must come from the manifest's origin).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "checked.hpp"

namespace corvel::update::win32 {

// The body of a 200 answer, up to `max_size` bytes; more is a failure.
Checked<std::string> fetch_text(std::string_view url, std::size_t max_size);

// Writes the body of a 200 answer to `file` and answers its size. Stops, and fails with
// `too_large`'s text, once more than `max_size` bytes came.
Checked<std::uint64_t> fetch_to_file(std::string_view url, HANDLE file, std::uint64_t max_size);

}  // namespace corvel::update::win32
