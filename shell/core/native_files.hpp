// The few questions the core asks of the file system, answered by the C library (its UTF-16
// calls on Windows). Not std::filesystem: on Windows, GCC's library converts every path through
// the C++ locales, which brings the whole of their code into the program, most of its size.
// Paths are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/backend/unique_handle.hpp"

namespace shell::files {

// The process's current folder; "" when it cannot be told.
std::string current_folder();

// A path that does not depend on the current folder or drive: "/..." on POSIX; on Windows a
// one-character drive, a colon and a separator ("C:\...", "C:/..."), as std::filesystem has it.
bool is_absolute(std::string_view path);

// The size of the regular file at `path` (links followed); none when no regular file is there or
// it cannot be looked at.
std::optional<std::uint64_t> regular_file_size(const std::string& path);

// The file at `path` opened for reading bytes; null when it cannot be opened.
using shell::FilePtr;
FilePtr open_for_reading(const std::string& path);

}  // namespace shell::files
