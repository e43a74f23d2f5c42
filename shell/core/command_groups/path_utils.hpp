// Path utilities of the path command group, for POSIX paths and for Windows paths, whatever the
// platform the shell runs on. They work on text only and never touch the file system.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell::paths {

enum class Style { posix, windows };

// The style of the platform this shell was built for.
constexpr Style native_style() {
#if defined(_WIN32)
  return Style::windows;
#else
  return Style::posix;
#endif
}

// POSIX: begins with "/". Windows: a drive with a separator ("C:\"), a UNC share ("\\s\share")
// or a separator ("\x", the current drive's root).
bool is_absolute(std::string_view path, Style style);

// Collapses separators, "." and ".."; ".." never climbs above a root. No trailing separator
// except a root's. The empty path is ".".
std::string normalize(std::string_view path, Style style);

// The non-empty parts joined with the style's separator, then normalised; "." when none.
std::string join(std::span<const std::string> parts, Style style);

// Like join, but from the right: the last absolute part starts the path; without one the path
// is resolved against `base`.
std::string resolve(std::span<const std::string> parts, std::string_view base, Style style);

// The path without its last part: "/a/b" -> "/a", "a" -> ".", "/" -> "/".
std::string dirname(std::string_view path, Style style);

// The last part, trailing separators ignored; `ext` is taken off its end when it is there and is
// not the whole part.
std::string basename(std::string_view path, std::optional<std::string_view> ext, Style style);
// The same as a part of `path`.
std::string_view basename_part(std::string_view path, std::optional<std::string_view> ext,
                               Style style);

// The last part's extension from its last ".", or "" when it has none (".profile" has none).
std::string extname(std::string_view path, Style style);

}  // namespace shell::paths
