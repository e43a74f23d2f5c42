// The updater's view of this install: its folder and files, the policy that turns it off, the
// program's version and whether a copy runs, and running the installer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "checked.hpp"
#include "version.hpp"

namespace corvel::update::win32 {

struct InstallPaths {
  std::wstring folder;     // where corvel-update.exe is: the program's folder
  std::wstring program;    // the program beside it
  std::wstring state;      // corvel-update.state
  std::wstring log;        // corvel-update.log
  std::wstring downloads;  // updates\, only the user may write it
};

Checked<InstallPaths> install_paths(const wchar_t* program_name);

// Where the policy value turns updates off ("HKLM\Software\Policies\..."), or nothing.
std::optional<std::string> policy_turned_off(const wchar_t* policy_key, const wchar_t* value_name);

// Whether the folder is a per-user install (in the user's local application data): the updater
// leaves a per-machine install to the machine's administrators.
bool is_per_user_install(const std::wstring& folder);

// The version in the program's version resource.
Checked<Version> program_version(const std::wstring& program);

// Whether a process runs the program from this install.
bool program_running(const std::wstring& program);

// Seconds since 1970, UTC.
std::int64_t now_seconds();

// The whole file, up to `max_size` bytes; nothing when it does not exist.
Checked<std::optional<std::string>> read_small_file(const std::wstring& path, std::size_t max_size);
// Replaces the file with `text` atomically: a new file beside it, flushed, renamed over it.
std::string replace_file(const std::wstring& path, const std::string& text);
// Appends one line to the log, keeping the log small.
void append_log_line(const std::wstring& log, const std::string& line);

// Makes `folder` a folder that only this user (and the system) may open: access inherited from
// the parent is dropped.
std::string make_private_folder(const std::wstring& folder);

// Runs the installer silently into the install's folder and waits for it. Answers its exit code.
Checked<unsigned long> run_installer(const std::wstring& installer, const std::wstring& folder);

}  // namespace corvel::update::win32
