#include "native_files.hpp"

#include <sys/stat.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <direct.h>
#include <windows.h>

#include "shell/backend/utf16.hpp"
#else
#include <unistd.h>
#endif

namespace shell::files {
namespace {

bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

}  // namespace

std::string current_folder() {
#ifdef _WIN32
  const MallocPtr<wchar_t> folder(_wgetcwd(nullptr, 0));
  return folder ? narrow(folder.get()) : std::string();
#else
  const MallocPtr<char> folder(getcwd(nullptr, 0));
  return folder ? std::string(folder.get()) : std::string();
#endif
}

bool is_absolute(std::string_view path) {
#ifdef _WIN32
  // A drive is any one character before the colon; a path that starts with separators (the
  // current drive's root, a UNC share) still depends on the current drive.
  return path.size() >= 3 && path[1] == ':' && is_separator(path[2]);
#else
  return !path.empty() && is_separator(path[0]);
#endif
}

std::optional<std::uint64_t> regular_file_size(const std::string& path) {
#ifdef _WIN32
  struct _stat64 facts {};
  if (_wstat64(widen(path).c_str(), &facts) != 0) return std::nullopt;
#else
  struct stat facts {};
  if (stat(path.c_str(), &facts) != 0) return std::nullopt;
#endif
  // The call also succeeds for folders and devices, whose size is not a count of readable bytes.
  if (!S_ISREG(facts.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(facts.st_size);
}

FilePtr open_for_reading(const std::string& path) {
#ifdef _WIN32
  return FilePtr(_wfopen(widen(path).c_str(), L"rb"));
#else
  return FilePtr(std::fopen(path.c_str(), "rb"));
#endif
}

}  // namespace shell::files
