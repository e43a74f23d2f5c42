// The Windows installer and the Windows Installer package (the windows-package build) in the test
// prefix, used as a user and an administrator's script would: installed silently, over an older
// or a newer version (the upgrade version's artefacts, tests/windows/test_signed_artefacts.py),
// beside each other, their program started, the installer run interactively to see what it says
// about the webview runtime and a running program, and removed with the uninstall commands that
// they register. Everything is read back here through the system's own functions. Each test starts
// without an installation and without runtime registrations, and leaves the prefix that way.
#include <gtest/gtest.h>
// The system's types first, which the installer headers use.
// clang-format off
#include <windows.h>
#include <msi.h>
#include <msiquery.h>
// clang-format on
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "product.hpp"
#include "wine_harness.hpp"

namespace {

using namespace wine_harness;

const std::filesystem::path installer = CORVEL_INSTALLER;
// The program that the installer was made from, with the runtime's loader beside it.
const std::filesystem::path packaged_program = CORVEL_PACKAGED_PROGRAM;
const std::filesystem::path msi = CORVEL_MSI;
// The same artefacts of a later version, with a program file of their own (signed differently).
const std::string upgrade_version = CORVEL_UPGRADE_VERSION;
const std::filesystem::path upgrade_installer = CORVEL_UPGRADE_INSTALLER;
const std::filesystem::path upgrade_msi = CORVEL_UPGRADE_MSI;
const std::filesystem::path upgrade_program = CORVEL_UPGRADE_PROGRAM;
const std::string version = std::string(corvel::product::version);
// The package's UpgradeCode: deployment tools find every version of the product by it, so it
// never changes.
const std::wstring upgrade_code = L"{5D595F1B-950E-4338-A0F8-5FE8E534E4FA}";

const std::wstring product_name = widen(std::string(corvel::product::name));
// The system's list of installed apps, and the installer's entry in it.
const std::wstring apps_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::wstring uninstall_key =
    apps_key + L"\\" + widen(std::string(corvel::product::identifier));
const std::string runtime_download_url =
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  SHGetKnownFolderPath(id, 0, nullptr, &path);
  std::filesystem::path folder = path ? path : L"";
  CoTaskMemFree(path);
  return folder;
}

std::filesystem::path install_folder() {
  return known_folder(FOLDERID_LocalAppData) / L"Programs" / product_name;
}
std::filesystem::path shortcut() {
  return known_folder(FOLDERID_Programs) / (product_name + L".lnk");
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return _wcsicmp(a.lexically_normal().c_str(), b.lexically_normal().c_str()) == 0;
}

// --- the Apps entry ---

bool key_exists(const std::wstring& name, HKEY root = HKEY_CURRENT_USER) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, name.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

std::optional<std::wstring> registry_text(HKEY root, const std::wstring& key, const wchar_t* name) {
  wchar_t text[1024] = {};
  DWORD size = sizeof(text);
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, text,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(text);
}
std::optional<std::wstring> registry_text(const wchar_t* name) {
  return registry_text(HKEY_CURRENT_USER, uninstall_key, name);
}

// The entries of the current user's Apps list that name the product.
int user_apps_entries() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, apps_key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return 0;
  }
  int count = 0;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    if (registry_text(HKEY_CURRENT_USER, apps_key + L"\\" + name, L"DisplayName") == product_name)
      ++count;
  }
  RegCloseKey(key);
  return count;
}

std::set<std::wstring> files_in(const std::filesystem::path& folder) {
  std::set<std::wstring> files;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    files.insert(entry.path().filename().wstring());
  }
  return files;
}

std::optional<DWORD> registry_number(const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, uninstall_key.c_str(), name, RRF_RT_REG_DWORD, nullptr,
                   &value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

// The updater's logon entry.
const wchar_t* const run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
std::optional<std::wstring> updater_run_entry() {
  wchar_t text[1024] = {};
  DWORD size = sizeof(text);
  if (RegGetValueW(HKEY_CURRENT_USER, run_key, L"Corvel Update", RRF_RT_REG_SZ, nullptr, text,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(text);
}

// --- the shortcut ---

// What the shortcut starts, read through the shell's link object.
std::filesystem::path shortcut_target(const std::filesystem::path& link) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::filesystem::path target;
  IShellLinkW* shell_link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_PPV_ARGS(&shell_link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shell_link->QueryInterface(IID_PPV_ARGS(&file)))) {
      wchar_t path[MAX_PATH] = {};
      if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
          SUCCEEDED(shell_link->GetPath(path, MAX_PATH, nullptr, 0))) {
        target = path;
      }
      file->Release();
    }
    shell_link->Release();
  }
  CoUninitialize();
  return target;
}

// --- processes ---

// Runs a command line and waits until it and every process that it started have ended: the
// uninstaller hands its work to a copy of itself in the temporary folder and returns at once.
// Gives the exit code of the command's own process, or nothing if the processes run on past the
// limit.
std::optional<DWORD> run_to_the_end(std::wstring command_line,
                                    std::chrono::milliseconds limit = 60s) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{job, port};
  SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association,
                          sizeof(association));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION created{};
  std::optional<DWORD> code;
  if (CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                     nullptr, nullptr, &startup, &created)) {
    AssignProcessToJobObject(job, created.hProcess);
    ResumeThread(created.hThread);
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      DWORD message = 0;
      ULONG_PTR key = 0;
      LPOVERLAPPED data = nullptr;
      if (left.count() <= 0 || !GetQueuedCompletionStatus(port, &message, &key, &data,
                                                          static_cast<DWORD>(left.count()))) {
        break;
      }
      if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
        DWORD exit_code = 0;
        GetExitCodeProcess(created.hProcess, &exit_code);
        code = exit_code;
        break;
      }
    }
    if (!code) TerminateJobObject(job, 1);
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
  }
  CloseHandle(port);
  CloseHandle(job);
  return code;
}

// The texts of a window's children, one after the other.
std::string texts_inside(HWND window) {
  std::string texts;
  for (HWND child : child_windows(window)) texts += narrow(window_text(child)) + "\n";
  return texts;
}

// What an interactive installer shows first: a message box (Yes and No buttons) or the wizard
// (Back, Next and Cancel).
bool is_message_box(HWND window) { return GetDlgItem(window, IDNO) != nullptr; }
bool is_wizard(HWND window) {
  return GetDlgItem(window, IDCANCEL) != nullptr && GetDlgItem(window, 3 /* Back */) != nullptr;
}

class Installer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(installer))
        << "make the installer first (tools/dev package): " << installer.string();
    ASSERT_TRUE(std::filesystem::exists(upgrade_installer))
        << "windows.upgrade_artefacts makes it: " << upgrade_installer.string();
    remove_installation();  // what an interrupted run may have left
    had_programs_folder_ = std::filesystem::exists(install_folder().parent_path());
    had_profile_ = std::filesystem::exists(profile_folder());
    had_apps_key_ = key_exists(apps_key);
    for (const auto& entry : std::filesystem::directory_iterator(temporary_folder())) {
      temporary_entries_.insert(entry.path());
    }
  }

  void TearDown() override {
    remove_installation();
    std::error_code ignored;
    if (!had_programs_folder_) std::filesystem::remove(install_folder().parent_path(), ignored);
    if (!had_profile_) std::filesystem::remove_all(profile_folder(), ignored);
    if (!had_apps_key_) RegDeleteKeyW(HKEY_CURRENT_USER, apps_key.c_str());  // only if empty
    // The uninstaller's copy of itself leaves a folder behind, which Windows would remove at the
    // next start.
    for (const auto& entry : std::filesystem::directory_iterator(temporary_folder())) {
      if (!temporary_entries_.contains(entry.path()) &&
          entry.path().filename().wstring().starts_with(L"~nsu")) {
        std::filesystem::remove_all(entry.path(), ignored);
      }
    }
  }

  static void install_silently(const std::filesystem::path& setup_file = installer) {
    Program setup(setup_file, L"/S");
    ASSERT_EQ(setup.wait(60s), 0u);
  }

  // Runs the command that the Apps entry registers for a silent uninstall.
  static void uninstall_silently() {
    std::optional<std::wstring> command = registry_text(L"QuietUninstallString");
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(run_to_the_end(*command), 0u);
  }

  static void remove_installation() {
    std::error_code ignored;
    std::filesystem::remove_all(install_folder(), ignored);
    std::filesystem::remove(shortcut(), ignored);
    RegDeleteTreeW(HKEY_CURRENT_USER, uninstall_key.c_str());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, L"Corvel Update");
  }

  static std::filesystem::path temporary_folder() {
    return std::filesystem::temp_directory_path().lexically_normal();
  }

  // None, unless a test registers one; put back as they were afterwards.
  RuntimeRegistrations runtimes_;
  bool had_programs_folder_ = false;
  bool had_profile_ = false;
  bool had_apps_key_ = false;
  std::set<std::filesystem::path> temporary_entries_;
};

// With no runtime registered: the silent install asks nothing and completes.
TEST_F(Installer, SilentInstallPutsTheProgramItsLoaderTheShortcutAndTheAppsEntryInPlace) {
  ASSERT_NO_FATAL_FAILURE(install_silently());

  const std::filesystem::path folder = install_folder();
  std::set<std::wstring> files;
  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files.insert(entry.path().filename().wstring());
    bytes += entry.file_size();
  }
  EXPECT_EQ(files, (std::set<std::wstring>{L"corvel.exe", L"corvel-update.exe",
                                           L"WebView2Loader.dll", L"uninstall.exe"}));
  EXPECT_EQ(file_bytes(folder / L"corvel.exe"), file_bytes(packaged_program));
  EXPECT_EQ(file_bytes(folder / L"WebView2Loader.dll"),
            file_bytes(packaged_program.parent_path() / L"WebView2Loader.dll"));
  EXPECT_EQ(
      file_bytes(folder / L"corvel-update.exe"),
      file_bytes(packaged_program.parent_path().parent_path() / L"updater" / L"corvel-update.exe"));
  EXPECT_EQ(updater_run_entry(), L"\"" + (folder / L"corvel-update.exe").wstring() + L"\"");

  EXPECT_TRUE(same_path(shortcut_target(shortcut()), folder / L"corvel.exe"))
      << shortcut_target(shortcut()).string();
  // The installer gives the shortcut the program's Application User Model ID through the shell
  // link's property store, which Wine 8 does not keep (its SetValue and Commit are stubs): only
  // Windows shows it.

  const std::wstring uninstaller = (folder / L"uninstall.exe").wstring();
  const std::map<std::wstring, std::wstring> texts = {
      {L"DisplayName", product_name},
      {L"DisplayVersion", widen(std::string(corvel::product::version))},
      {L"Publisher", L"Corvel Technologies Inc."},
      {L"DisplayIcon", (folder / L"corvel.exe").wstring()},
      {L"InstallLocation", folder.wstring()},
      {L"UninstallString", L"\"" + uninstaller + L"\""},
      {L"QuietUninstallString", L"\"" + uninstaller + L"\" /S"},
  };
  for (const auto& [name, value] : texts) {
    SCOPED_TRACE(narrow(name));
    EXPECT_EQ(registry_text(name.c_str()), value);
  }
  EXPECT_EQ(registry_number(L"NoModify"), 1u);
  EXPECT_EQ(registry_number(L"NoRepair"), 1u);
  // What the installed files take, in whole KiB.
  EXPECT_EQ(registry_number(L"EstimatedSize"), static_cast<DWORD>(bytes / 1024));
}

TEST_F(Installer, TheInstalledProgramStartsAndWithoutARuntimeExplainsAndStops) {
  ASSERT_NO_FATAL_FAILURE(install_silently());

  // The dialog also shows that the program found the loader installed beside it: without it,
  // start-up stops before, with a line of its own.
  Program program(install_folder() / L"corvel.exe", L"");
  expect_missing_runtime_stop(program);
}

// Run interactively, the installer first says where to get the runtime when none is registered,
// and lets the user go on either way; a registered runtime takes it straight to its wizard.
TEST_F(Installer, SaysWhereToGetTheRuntimeWhenNoneIsRegistered) {
  const auto& places = runtime_places();
  struct Case {
    const char* name;
    const RuntimePlace* place;  // none: nothing registered
    const wchar_t* version;
    bool complains;
  };
  const Case cases[] = {
      {"nothing registered", nullptr, L"", true},
      {"an empty version", &places[0], L"", true},
      {"the version a removed runtime leaves", &places[2], L"0.0.0.0", true},
      {places[0].name, &places[0], L"131.0.2903.99", false},
      {places[1].name, &places[1], L"131.0.2903.99", false},
      {places[2].name, &places[2], L"131.0.2903.99", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeRegistrations registered;
    if (c.place != nullptr) registered.install(*c.place, c.version);

    Program setup(installer, L"");
    HWND first = setup.window(product_name + L" Setup");
    ASSERT_NE(first, nullptr);
    HWND wizard = first;
    if (c.complains) {
      const std::string text = texts_inside(first);
      ASSERT_TRUE(is_message_box(first)) << text;
      EXPECT_NE(text.find("Could not find the WebView2 Runtime"), std::string::npos) << text;
      EXPECT_NE(text.find(runtime_download_url), std::string::npos) << text;
      // No: the page is not opened, and the installation goes on.
      PostMessageW(first, WM_COMMAND, IDNO, 0);
      ASSERT_TRUE(eventually([&] {
        for (HWND window : setup.windows()) {
          if (IsWindowVisible(window) && is_wizard(window)) wizard = window;
        }
        return wizard != first;
      }));
    }
    ASSERT_TRUE(is_wizard(wizard)) << texts_inside(wizard);
    PostMessageW(wizard, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(setup.wait(), 1u);  // cancelled by the user
    EXPECT_FALSE(std::filesystem::exists(install_folder()));
  }
}

TEST_F(Installer, SilentUninstallRemovesWhatWasInstalledAndLeavesTheProfileFolder) {
  ASSERT_NO_FATAL_FAILURE(install_silently());
  // A profile from earlier runs of the program.
  const std::filesystem::path profile_file = profile_folder() / L"corvel-installer-test";
  std::filesystem::create_directories(profile_folder());
  std::ofstream(profile_file) << "kept";

  // The command the system's Apps list runs.
  std::optional<std::wstring> command = registry_text(L"QuietUninstallString");
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(run_to_the_end(*command), 0u);

  EXPECT_FALSE(std::filesystem::exists(install_folder()));
  EXPECT_FALSE(std::filesystem::exists(shortcut()));
  EXPECT_FALSE(key_exists(uninstall_key));
  EXPECT_EQ(updater_run_entry(), std::nullopt);
  EXPECT_EQ(file_bytes(profile_file), "kept");
  std::filesystem::remove(profile_file);
}

// One version over another, silently: a newer one replaces the older in place (the same folder
// and Apps entry, the new files), the same one again repairs, an older one is refused and changes
// nothing; the uninstall command then removes whichever version is installed.
TEST_F(Installer, InstallsOverAnOlderVersionInPlaceAndRefusesAnOlderOverANewer) {
  struct Case {
    const char* name;
    const std::filesystem::path* first;
    const std::filesystem::path* second;
    DWORD exit_code;
    const std::string* installed_version;
    const std::filesystem::path* installed_program;
  };
  const Case cases[] = {
      {"older, then newer", &installer, &upgrade_installer, 0, &upgrade_version, &upgrade_program},
      {"the same twice", &installer, &installer, 0, &version, &packaged_program},
      // ERROR_PRODUCT_VERSION
      {"newer, then older", &upgrade_installer, &installer, 1638, &upgrade_version,
       &upgrade_program},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(install_silently(*c.first));
    Program setup(*c.second, L"/S");
    EXPECT_EQ(setup.wait(60s), c.exit_code);

    EXPECT_EQ(user_apps_entries(), 1);
    EXPECT_EQ(registry_text(L"DisplayVersion"), widen(*c.installed_version));
    EXPECT_EQ(registry_text(L"InstallLocation"), install_folder().wstring());
    EXPECT_EQ(files_in(install_folder()),
              (std::set<std::wstring>{L"corvel.exe", L"corvel-update.exe", L"WebView2Loader.dll",
                                      L"uninstall.exe"}));
    EXPECT_TRUE(file_bytes(install_folder() / L"corvel.exe") == file_bytes(*c.installed_program));
    EXPECT_TRUE(same_path(shortcut_target(shortcut()), install_folder() / L"corvel.exe"));

    ASSERT_NO_FATAL_FAILURE(uninstall_silently());
    EXPECT_FALSE(std::filesystem::exists(install_folder()));
    EXPECT_FALSE(std::filesystem::exists(shortcut()));
    EXPECT_EQ(user_apps_entries(), 0);
  }
}

// Run interactively over a newer version, the installer says why it stops.
TEST_F(Installer, SaysWhyItRefusesAnOlderVersionOverANewer) {
  ASSERT_NO_FATAL_FAILURE(install_silently(upgrade_installer));

  Program setup(installer, L"");
  HWND message = setup.window(product_name + L" Setup");
  ASSERT_NE(message, nullptr);
  const std::string text = texts_inside(message);
  EXPECT_NE(
      text.find("Corvel " + upgrade_version + " is installed, which is newer than this version (" +
                version + "). To go back to " + version + ", uninstall Corvel first."),
      std::string::npos)
      << text;
  PostMessageW(message, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(setup.wait(), 1638u);
  EXPECT_EQ(registry_text(L"DisplayVersion"), widen(upgrade_version));
}

// A running program cannot be replaced: the installer asks to close it, and goes on once it is
// closed.
TEST_F(Installer, AsksToCloseTheRunningProgramBeforeReplacingIt) {
  ASSERT_NO_FATAL_FAILURE(install_silently());
  // Without a runtime, the program shows its missing-runtime dialog and runs until it is closed.
  Program program(install_folder() / L"corvel.exe", L"");
  ASSERT_NE(program.window(L"Error"), nullptr);

  Program setup(upgrade_installer, L"");
  HWND runtime_question = setup.window(product_name + L" Setup");
  ASSERT_NE(runtime_question, nullptr);
  ASSERT_TRUE(is_message_box(runtime_question)) << texts_inside(runtime_question);
  PostMessageW(runtime_question, WM_COMMAND, IDNO, 0);
  HWND wizard = nullptr;
  ASSERT_TRUE(eventually([&] {
    for (HWND window : setup.windows()) {
      if (IsWindowVisible(window) && is_wizard(window)) wizard = window;
    }
    return wizard != nullptr;
  }));
  PostMessageW(wizard, WM_COMMAND, IDOK, 0);  // Next: the welcome page leads to the install

  HWND question = nullptr;
  ASSERT_TRUE(eventually([&] {
    for (HWND window : setup.windows()) {
      if (IsWindowVisible(window) && GetDlgItem(window, IDRETRY) != nullptr) question = window;
    }
    return question != nullptr;
  }));
  const std::string text = texts_inside(question);
  EXPECT_NE(text.find(narrow(product_name) + " is running. Close it"), std::string::npos) << text;
  EXPECT_TRUE(file_bytes(install_folder() / L"corvel.exe") == file_bytes(packaged_program));

  ASSERT_NO_FATAL_FAILURE(expect_missing_runtime_stop(program));
  PostMessageW(question, WM_COMMAND, IDRETRY, 0);
  EXPECT_TRUE(eventually([&] {
    return registry_text(L"DisplayVersion") == widen(upgrade_version) &&
           file_bytes(install_folder() / L"corvel.exe") == file_bytes(upgrade_program);
  }));
  // The finish page stays open: the setup process ends with the test.
}

// --- the Windows Installer package ---

// The rows of a query of an MSI's tables, each a list of texts.
std::vector<std::vector<std::wstring>> msi_rows(const std::filesystem::path& package,
                                                const std::wstring& query) {
  std::vector<std::vector<std::wstring>> rows;
  MSIHANDLE database = 0, view = 0, record = 0;
  if (MsiOpenDatabaseW(package.c_str(), MSIDBOPEN_READONLY, &database) != ERROR_SUCCESS) {
    return rows;
  }
  if (MsiDatabaseOpenViewW(database, query.c_str(), &view) == ERROR_SUCCESS &&
      MsiViewExecute(view, 0) == ERROR_SUCCESS) {
    while (MsiViewFetch(view, &record) == ERROR_SUCCESS) {
      std::vector<std::wstring> row;
      for (UINT field = 1; field <= MsiRecordGetFieldCount(record); ++field) {
        wchar_t text[1024] = {};
        DWORD length = 1024;
        MsiRecordGetStringW(record, field, text, &length);
        row.emplace_back(text);
      }
      rows.push_back(std::move(row));
      MsiCloseHandle(record);
    }
  }
  if (view) MsiCloseHandle(view);
  MsiCloseHandle(database);
  return rows;
}

std::wstring msi_property(const std::filesystem::path& package, const std::wstring& name) {
  auto rows = msi_rows(package, L"SELECT `Value` FROM `Property` WHERE `Property`='" + name + L"'");
  return rows.empty() ? L"" : rows[0][0];
}

// The installed products of the package's UpgradeCode.
std::vector<std::wstring> installed_products() {
  std::vector<std::wstring> products;
  wchar_t product[39];
  for (DWORD i = 0; MsiEnumRelatedProductsW(upgrade_code.c_str(), 0, i, product) == ERROR_SUCCESS;
       ++i) {
    products.emplace_back(product);
  }
  return products;
}

std::wstring installed_version(const std::wstring& product) {
  wchar_t text[64] = {};
  DWORD length = 64;
  MsiGetProductInfoW(product.c_str(), INSTALLPROPERTY_VERSIONSTRING, text, &length);
  return text;
}

std::filesystem::path machine_folder() {
  return known_folder(FOLDERID_ProgramFilesX64) / product_name;
}
// Windows puts a per-machine shortcut into the Start menu of all users; Wine 8's msiexec puts it
// into the installing user's.
std::filesystem::path machine_shortcut() {
  const std::filesystem::path common =
      known_folder(FOLDERID_CommonPrograms) / (product_name + L".lnk");
  return std::filesystem::exists(common) ? common : shortcut();
}

std::optional<DWORD> msiexec(const std::wstring& arguments) {
  return run_to_the_end(L"msiexec " + arguments, 120s);
}
std::optional<DWORD> msi_install(const std::filesystem::path& package,
                                 const std::wstring& more = L"") {
  return msiexec(L"/i \"" + package.wstring() + L"\" /qn" + more);
}

class MachineInstall : public Installer {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(msi))
        << "make the package first (tools/dev package): " << msi.string();
    remove_machine_installation();
    Installer::SetUp();
  }
  void TearDown() override {
    remove_machine_installation();
    Installer::TearDown();
  }
  static void remove_machine_installation() {
    for (const std::wstring& product : installed_products()) msiexec(L"/x " + product + L" /qn");
  }
  static std::wstring machine_apps_key(const std::wstring& product) {
    return apps_key + L"\\" + product;
  }
};

// What the package holds, read from its tables: a per-machine install of the product, found by
// its UpgradeCode, whose shortcut carries the Application User Model ID that the program gives
// itself.
TEST_F(MachineInstall, PackageIsPerMachineAndItsShortcutCarriesTheProgramsAppUserModelId) {
  EXPECT_EQ(msi_property(msi, L"ALLUSERS"), L"1");
  EXPECT_EQ(msi_property(msi, L"UpgradeCode"), upgrade_code);
  EXPECT_EQ(msi_property(upgrade_msi, L"UpgradeCode"), upgrade_code);
  EXPECT_EQ(msi_property(msi, L"ProductVersion"), widen(version));
  EXPECT_EQ(msi_property(msi, L"Manufacturer"), L"Corvel Technologies Inc.");
  EXPECT_NE(msi_property(msi, L"ProductCode"), msi_property(upgrade_msi, L"ProductCode"));

  const auto properties = msi_rows(msi,
                                   L"SELECT `Shortcut_`, `PropertyKey`, `PropVariantValue` FROM "
                                   L"`MsiShortcutProperty`");
  ASSERT_EQ(properties.size(), 1u);
  EXPECT_EQ(properties[0], (std::vector<std::wstring>{
                               L"StartMenuShortcut", L"{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5",
                               widen(std::string(corvel::product::identifier))}));
  // An older version over a newer one stops with this message.
  const auto conditions =
      msi_rows(msi, L"SELECT `Condition`, `Description` FROM `LaunchCondition`");
  ASSERT_EQ(conditions.size(), 1u);
  EXPECT_EQ(conditions[0][0], L"NOT WIX_DOWNGRADE_DETECTED");
  EXPECT_EQ(conditions[0][1],
            L"A newer version of [ProductName] is already installed on this machine. Remove it "
            L"first to install version [ProductVersion].");
  const auto shortcuts = msi_rows(msi,
                                  L"SELECT `Directory_`, `Name`, `Target` FROM `Shortcut` WHERE "
                                  L"`Shortcut`='StartMenuShortcut'");
  ASSERT_EQ(shortcuts.size(), 1u);
  EXPECT_EQ(shortcuts[0],
            (std::vector<std::wstring>{L"ProgramMenuFolder", product_name, L"[#Program]"}));
}

TEST_F(MachineInstall, SilentInstallPutsTheProgramTheShortcutAndTheAppsEntryInPlace) {
  ASSERT_EQ(msi_install(msi), 0u);

  EXPECT_EQ(files_in(machine_folder()),
            (std::set<std::wstring>{L"corvel.exe", L"WebView2Loader.dll"}));
  EXPECT_TRUE(file_bytes(machine_folder() / L"corvel.exe") == file_bytes(packaged_program));
  EXPECT_EQ(file_bytes(machine_folder() / L"WebView2Loader.dll"),
            file_bytes(packaged_program.parent_path() / L"WebView2Loader.dll"));
  EXPECT_TRUE(same_path(shortcut_target(machine_shortcut()), machine_folder() / L"corvel.exe"))
      << shortcut_target(machine_shortcut()).string();

  const std::vector<std::wstring> products = installed_products();
  ASSERT_EQ(products.size(), 1u);
  EXPECT_EQ(products[0], msi_property(msi, L"ProductCode"));
  const std::wstring entry = machine_apps_key(products[0]);
  EXPECT_EQ(registry_text(HKEY_LOCAL_MACHINE, entry, L"DisplayName"), product_name);
  EXPECT_EQ(registry_text(HKEY_LOCAL_MACHINE, entry, L"DisplayVersion"), widen(version));
  EXPECT_EQ(registry_text(HKEY_LOCAL_MACHINE, entry, L"Publisher"), L"Corvel Technologies Inc.");

  Program program(machine_folder() / L"corvel.exe", L"");
  expect_missing_runtime_stop(program);
}

// A silent install says where to get the runtime when none is registered (in its log: with the
// installer's user interface, in a message box), and installs either way.
TEST_F(MachineInstall, SaysWhereToGetTheRuntimeWhenNoneIsRegistered) {
  const auto& places = runtime_places();
  struct Case {
    const char* name;
    const RuntimePlace* place;  // none: nothing registered
    const wchar_t* version;
    bool says;
  };
  const Case cases[] = {
      {"nothing registered", nullptr, L"", true},
      {"the version a removed runtime leaves", &places[0], L"0.0.0.0", true},
      {places[0].name, &places[0], L"131.0.2903.99", false},
      {places[1].name, &places[1], L"131.0.2903.99", false},
      {places[2].name, &places[2], L"131.0.2903.99", false},
  };
  const std::filesystem::path log = std::filesystem::temp_directory_path() / L"corvel-msi.log";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeRegistrations registered;
    if (c.place != nullptr) registered.install(*c.place, c.version);

    ASSERT_EQ(msi_install(msi, L" /l*v \"" + log.wstring() + L"\""), 0u);
    // The message as a line of its own (the log also lists the property that holds it).
    const std::string notice =
        "Could not find the WebView2 Runtime, which Corvel needs to run. Corvel is installed and "
        "starts once the runtime is installed. Download the runtime from " +
        runtime_download_url;
    std::istringstream lines(file_bytes(log));
    std::filesystem::remove(log);
    bool said = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(notice, 0) == 0) said = true;
    }
    EXPECT_EQ(said, c.says);
    EXPECT_TRUE(std::filesystem::exists(machine_folder() / L"corvel.exe"));
    remove_machine_installation();
  }
}

// With the installer's user interface, the notice is a message box; the install goes on once it
// is closed.
TEST_F(MachineInstall, AnInteractiveInstallShowsTheRuntimeNoticeInAMessageBox) {
  Program setup(known_folder(FOLDERID_System) / L"msiexec.exe", L"/i \"" + msi.wstring() + L"\"");
  HWND notice = nullptr;
  std::string text;
  ASSERT_TRUE(eventually([&] {
    for (HWND window : setup.windows()) {
      if (!IsWindowVisible(window)) continue;
      text = texts_inside(window);
      if (text.find("Could not find the WebView2 Runtime") != std::string::npos) notice = window;
    }
    return notice != nullptr;
  })) << text;
  EXPECT_NE(text.find("Download the runtime from " + runtime_download_url), std::string::npos)
      << text;
  PostMessageW(notice, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(setup.wait(60s), 0u);
  EXPECT_TRUE(std::filesystem::exists(machine_folder() / L"corvel.exe"));
}

// Major upgrades: one product afterwards, of the newer version; an older version over a newer one
// is refused with its message; the silent uninstall removes what the package installed and leaves
// the profile folder.
TEST_F(MachineInstall, UpgradesRefusesADowngradeAndUninstallsSilently) {
  struct Case {
    const char* name;
    const std::filesystem::path* first;
    const std::filesystem::path* second;
    bool refused;
  };
  const Case cases[] = {
      {"older, then newer", &msi, &upgrade_msi, false},
      {"newer, then older", &upgrade_msi, &msi, true},
  };
  const std::filesystem::path log = std::filesystem::temp_directory_path() / L"corvel-msi.log";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(msi_install(*c.first), 0u);
    const std::optional<DWORD> code = msi_install(*c.second, L" /l*v \"" + log.wstring() + L"\"");
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code != 0, c.refused) << *code;
    // The installed version is found as newer, and the launch condition on it stops the install
    // (its message, a row of the package, is in PackageIsPerMachine...).
    EXPECT_EQ(file_bytes(log).find("WIX_DOWNGRADE_DETECTED = " +
                                   narrow(msi_property(upgrade_msi, L"ProductCode"))) !=
                  std::string::npos,
              c.refused);
    std::filesystem::remove(log);

    const std::vector<std::wstring> products = installed_products();
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(products[0], msi_property(upgrade_msi, L"ProductCode"));
    EXPECT_EQ(installed_version(products[0]), widen(upgrade_version));
    EXPECT_TRUE(file_bytes(machine_folder() / L"corvel.exe") == file_bytes(upgrade_program));

    const std::filesystem::path profile_file = profile_folder() / L"corvel-msi-test";
    std::filesystem::create_directories(profile_folder());
    std::ofstream(profile_file) << "kept";
    EXPECT_EQ(msiexec(L"/x " + products[0] + L" /qn"), 0u);
    EXPECT_TRUE(installed_products().empty());
    EXPECT_FALSE(std::filesystem::exists(machine_folder()));
    EXPECT_FALSE(std::filesystem::exists(machine_shortcut()));
    EXPECT_FALSE(key_exists(machine_apps_key(products[0]), HKEY_LOCAL_MACHINE));
    EXPECT_EQ(file_bytes(profile_file), "kept");
    std::filesystem::remove(profile_file);
  }
}

// A per-user and a per-machine install on one machine: each keeps its own files and Apps entry
// while the other is installed and removed. (Under Wine both put their shortcut into the user's
// Start menu under one name, so the shortcut is not compared here; Windows keeps them apart.)
TEST_F(MachineInstall, PerUserAndPerMachineInstallsLiveSideBySide) {
  for (const bool machine_first : {true, false}) {
    SCOPED_TRACE(machine_first ? "per machine removed first" : "per user removed first");
    ASSERT_NO_FATAL_FAILURE(install_silently());
    ASSERT_EQ(msi_install(msi), 0u);
    EXPECT_EQ(user_apps_entries(), 1);
    ASSERT_EQ(installed_products().size(), 1u);

    if (machine_first) {
      EXPECT_EQ(msiexec(L"/x " + installed_products()[0] + L" /qn"), 0u);
      EXPECT_FALSE(std::filesystem::exists(machine_folder()));
      EXPECT_EQ(files_in(install_folder()),
                (std::set<std::wstring>{L"corvel.exe", L"corvel-update.exe", L"WebView2Loader.dll",
                                        L"uninstall.exe"}));
      EXPECT_EQ(registry_text(L"DisplayVersion"), widen(version));
      ASSERT_NO_FATAL_FAILURE(uninstall_silently());
    } else {
      ASSERT_NO_FATAL_FAILURE(uninstall_silently());
      EXPECT_FALSE(std::filesystem::exists(install_folder()));
      EXPECT_EQ(files_in(machine_folder()),
                (std::set<std::wstring>{L"corvel.exe", L"WebView2Loader.dll"}));
      EXPECT_EQ(installed_products().size(), 1u);
      EXPECT_EQ(msiexec(L"/x " + installed_products()[0] + L" /qn"), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(install_folder()));
    EXPECT_FALSE(std::filesystem::exists(machine_folder()));
    EXPECT_EQ(user_apps_entries(), 0);
    EXPECT_TRUE(installed_products().empty());
  }
}

// The installer as Windows shows it: its own version information and the program's icon, and a
// manifest that asks for no elevation.
class InstallerFile : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(installer))
        << "make the installer first (tools/dev package): " << installer.string();
  }
};

TEST_F(InstallerFile, NamesCorvel010AndItsMaker) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(installer.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(installer.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 0));  // 0.1
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);              // .0.0
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 0));
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);

  struct Translation {
    WORD language, code_page;
  }* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  wchar_t block[64];
  swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language,
           translation->code_page);
  const std::map<std::wstring, std::wstring> expected = {
      {L"ProductName", product_name},
      {L"ProductVersion", L"0.1.0"},
      {L"FileVersion", L"0.1.0"},
      {L"CompanyName", L"Corvel Technologies Inc."},
      {L"LegalCopyright", L"\u00A9 2026 Corvel Technologies Inc."},
  };
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(narrow(name));
    wchar_t* text = nullptr;
    UINT chars = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), (block + name).c_str(), reinterpret_cast<void**>(&text),
                               &chars));
    EXPECT_EQ(std::wstring(text), value);
  }
}

TEST_F(InstallerFile, CarriesTheProgramsIconAndAsksForNoElevation) {
  HMODULE module = LoadLibraryExW(installer.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  const auto resource = [&](LPCWSTR type, LPCWSTR name) -> std::string {
    HRSRC found = FindResourceW(module, name, type);
    if (found == nullptr) return {};
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    return {data, data + SizeofResource(module, found)};
  };

  // The installer's icon group holds the images of the icon file, unchanged.
  std::vector<LPWSTR> groups;
  EnumResourceNamesW(
      module, RT_GROUP_ICON,
      [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) -> BOOL {
        reinterpret_cast<std::vector<LPWSTR>*>(list)->push_back(name);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&groups));
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_TRUE(IS_INTRESOURCE(groups[0]));
  const std::string group = resource(RT_GROUP_ICON, groups[0]);
  const std::string file = file_bytes(CORVEL_ICON_FILE);
  ASSERT_GE(group.size(), 6u);
  ASSERT_GE(file.size(), 6u);
  ASSERT_EQ(group.substr(0, 6), file.substr(0, 6));  // reserved, type, count
  const std::size_t count = static_cast<unsigned char>(file[4]);
  ASSERT_EQ(group.size(), 6 + count * 14);  // GRPICONDIRENTRY: 14 bytes, the icon's id last
  std::multiset<std::string> images, file_images;
  for (std::size_t i = 0; i < count; ++i) {
    WORD id = 0;
    std::memcpy(&id, group.data() + 6 + i * 14 + 12, sizeof(id));
    images.insert(resource(RT_ICON, MAKEINTRESOURCEW(id)));
    DWORD size = 0, offset = 0;  // ICONDIRENTRY: 16 bytes, size and offset last
    std::memcpy(&size, file.data() + 6 + i * 16 + 8, sizeof(size));
    std::memcpy(&offset, file.data() + 6 + i * 16 + 12, sizeof(offset));
    file_images.insert(file.substr(offset, size));
  }
  EXPECT_TRUE(images == file_images);

  const std::string manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
  FreeLibrary(module);
}

}  // namespace
