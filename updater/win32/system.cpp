/*
 * Wraps the Windows calls the updater needs around an install: locating its files, reading policy
 * and version, finding a running copy, replacing small files, logging and running the installer.
 * The functions share no state. A reported failure is a failed Checked or a string that is empty
 * on success, while the yes-or-no queries answer no and append_log_line stays silent. Paths are
 * compared through full_path and lower, so case and relative parts do not matter.
 */
#include "system.hpp"

#include <sddl.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <vector>

#include "handles.hpp"
#include "manifest.hpp"
#include "text.hpp"

namespace corvel::update::win32 {

namespace {

std::string error_text(const char* what) {
  return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

std::wstring lower(std::wstring text) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

std::wstring full_path(const std::wstring& path) {
  std::wstring full(MAX_PATH * 4, L'\0');
  const DWORD length =
      GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // On success the length leaves out the terminator; when the buffer is too small it is the size
  // needed. So 0, or 1040 and up, falls back to the path as given.
  if (length == 0 || length >= full.size()) return path;
  full.resize(length);
  return full;
}

constexpr std::size_t max_log_size = 64 * 1024;

}  // namespace

Checked<InstallPaths> install_paths(const wchar_t* program_name) {
  std::wstring self(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  // A path that does not fit answers the buffer's size, 32768, so an equal length means it was cut
  // off.
  if (length == 0 || length >= self.size()) {
    return Checked<InstallPaths>::failure(error_text("the updater's own path is unknown"));
  }
  self.resize(length);
  InstallPaths paths;
  paths.folder = self.substr(0, self.find_last_of(L"\\/"));
  paths.program = paths.folder + L"\\" + program_name;
  paths.state = paths.folder + L"\\corvel-update.state";
  paths.log = paths.folder + L"\\corvel-update.log";
  paths.downloads = paths.folder + L"\\updates";
  return paths;
}

std::optional<std::string> policy_turned_off(const wchar_t* policy_key, const wchar_t* value_name) {
  const struct {
    HKEY root;
    const char* name;
  } roots[] = {{HKEY_LOCAL_MACHINE, "HKLM"}, {HKEY_CURRENT_USER, "HKCU"}};
  // The first nonzero DWORD decides. A value that is missing, of another type or 0 leaves the next
  // root to be tried, so a 0 under HKCU cannot undo a 1 under HKLM.
  for (const auto& root : roots) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(root.root, policy_key, value_name, RRF_RT_REG_DWORD, nullptr, &value, &size) ==
            ERROR_SUCCESS &&
        value != 0) {
      return std::string(root.name) + "\\" + narrow(policy_key) + " " + narrow(value_name);
    }
  }
  return std::nullopt;
}

bool is_per_user_install(const std::wstring& folder) {
  // The path is given back whether or not the call succeeds.
  PWSTR raw = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
  const CoTaskString local(raw);
  if (FAILED(found)) return false;
  const std::wstring base = lower(full_path(local.get())) + L"\\";
  return lower(full_path(folder) + L"\\").starts_with(base);
}

Checked<Version> program_version(const std::wstring& program) {
  using Result = Checked<Version>;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  if (size == 0) return Result::failure(error_text("the program has no version resource"));
  std::vector<std::uint8_t> data(size);
  VS_FIXEDFILEINFO* info = nullptr;
  UINT info_size = 0;
  if (!GetFileVersionInfoW(program.c_str(), 0, size, data.data()) ||
      !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &info_size) ||
      info == nullptr || info_size < sizeof *info) {
    return Result::failure(error_text("the program's version resource cannot be read"));
  }
  // Each DWORD packs two 16-bit parts: 0x00020005 and 0x00010000 give 2.5.1. The fourth part, the
  // low word of the second DWORD, is dropped.
  return Version{HIWORD(info->dwProductVersionMS), LOWORD(info->dwProductVersionMS),
                 HIWORD(info->dwProductVersionLS)};
}

bool program_running(const std::wstring& program) {
  // The whole image path is compared, not just the file name, so a copy running from another
  // folder does not count.
  const std::wstring wanted = lower(full_path(program));
  UniqueHandle snapshot = own_file(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    UniqueHandle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (!process) continue;
    std::wstring image(32768, L'\0');
    DWORD length = static_cast<DWORD>(image.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, image.data(), &length)) continue;
    image.resize(length);
    if (lower(full_path(image)) == wanted) return true;
  }
  return false;
}

std::int64_t now_seconds() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // The 32-bit halves are joined before the division. 116444736000000000 ticks are 11644473600
  // seconds, which the subtraction turns into 0, the start of 1970.
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // 100-nanosecond ticks since 1601.
  return static_cast<std::int64_t>(ticks / 10000000) - 11644473600LL;
}

Checked<std::optional<std::string>> read_small_file(const std::wstring& path,
                                                    std::size_t max_size) {
  using Result = Checked<std::optional<std::string>>;
  UniqueHandle file = own_file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    // Kept at once, since the calls below could replace the last error. A missing file or folder
    // is a success holding nothing, whereas an existing empty file gives an empty string.
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return std::optional<std::string>();
    }
    return Result::failure("opening " + narrow(path) + " failed (error " + std::to_string(error) +
                           ")");
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) {
      return Result::failure(error_text(("reading " + narrow(path) + " failed").c_str()));
    }
    if (read == 0) break;
    text.append(buffer, read);
    // Tested after each block, so an oversized file stops the loop at most 4096 bytes past the
    // limit. Exactly max_size bytes are accepted.
    if (text.size() > max_size) return Result::failure(narrow(path) + " is too large");
  }
  return std::optional<std::string>(std::move(text));
}

std::string replace_file(const std::wstring& path, const std::string& text) {
  const std::wstring temporary = path + L".new";
  {
    // CREATE_ALWAYS overwrites a .new file left by an interrupted run. The inner scope closes the
    // handle before the rename, which its share mode of 0 would otherwise block.
    UniqueHandle file = own_file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return error_text(("writing " + narrow(temporary) + " failed").c_str());
    DWORD written = 0;
    if (!WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size() || !FlushFileBuffers(file.get())) {
      // The reason is taken first, because closing and deleting can change the last error. The
      // file is closed before the delete, which the open handle would refuse.
      std::string why = error_text(("writing " + narrow(temporary) + " failed").c_str());
      file.reset();
      DeleteFileW(temporary.c_str());
      return why;
    }
  }
  if (!MoveFileExW(temporary.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    std::string why = error_text(("replacing " + narrow(path) + " failed").c_str());
    DeleteFileW(temporary.c_str());
    return why;
  }
  return {};
}

void append_log_line(const std::wstring& log, const std::string& line) {
  // A log grown past its size starts over, keeping the previous one as .old.
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  // A nonzero high half means 4 GiB or more, which the low half alone would misjudge. A log of
  // 65536 bytes stays; one of 65537 is moved.
  if (GetFileAttributesExW(log.c_str(), GetFileExInfoStandard, &attributes) &&
      (attributes.nFileSizeHigh != 0 || attributes.nFileSizeLow > max_log_size)) {
    MoveFileExW(log.c_str(), (log + L".old").c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  UniqueHandle file = own_file(CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  const std::string text = format_utc_time(now_seconds()) + " " + line + "\r\n";
  DWORD written = 0;
  WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string make_private_folder(const std::wstring& folder) {
  // Protected (P): nothing inherited; full access for the user (OW: the owner, this user) and
  // the system, for the folder and what is made in it.
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)",
                                                            SDDL_REVISION_1, &raw, nullptr)) {
    return error_text("making the downloads folder's access list failed");
  }
  UniqueLocal descriptor(raw);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  // The access list is given at creation, so a new folder does not exist even briefly with
  // inherited access.
  if (CreateDirectoryW(folder.c_str(), &attributes)) return {};
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    return error_text(("making " + narrow(folder) + " failed").c_str());
  }
  // Made before: its access is set again, in case it was changed.
  if (!SetFileSecurityW(folder.c_str(), DACL_SECURITY_INFORMATION, descriptor.get())) {
    return error_text(("restricting " + narrow(folder) + " failed").c_str());
  }
  return {};
}

Checked<unsigned long> run_installer(const std::wstring& installer, const std::wstring& folder) {
  // NSIS: /S for silent; /D= the folder, last and unquoted.
  std::wstring command = L"\"" + installer + L"\" /S /D=" + folder;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The command is a mutable string because CreateProcessW may write into that buffer.
  if (!CreateProcessW(installer.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, folder.c_str(), &startup, &process)) {
    return Checked<unsigned long>::failure(error_text("the installer did not start"));
  }
  UniqueHandle process_handle(process.hProcess);
  UniqueHandle thread_handle(process.hThread);
  constexpr DWORD limit_ms = 15 * 60 * 1000;
  // The limit is 900000 ms. Reaching it answers a failure but does not end the installer's
  // process.
  if (WaitForSingleObject(process_handle.get(), limit_ms) != WAIT_OBJECT_0) {
    return Checked<unsigned long>::failure("the installer did not end within 15 minutes");
  }
  DWORD code = 0;
  // A nonzero exit code still comes back as a successful Checked, so the caller has to look at the
  // code itself.
  GetExitCodeProcess(process_handle.get(), &code);
  return static_cast<unsigned long>(code);
}

}  // namespace corvel::update::win32
