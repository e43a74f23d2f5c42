// What the Windows tests use to drive the built program from another process, as a user and the
// system would: start it, find its windows, read their texts, send them messages, and set up the
// registry of the test prefix.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace wine_harness {

using namespace std::chrono_literals;

// Polls `done` until it holds or `limit` has passed; says whether it held. A limit only keeps a
// broken run from hanging: no test measures time with it.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s);

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);

// The program under test, started with its standard error stream going to a file.
class Program {
 public:
  // The test build of the program.
  explicit Program(const std::wstring& arguments = L"");
  // Another build of it.
  Program(const std::filesystem::path& program, const std::wstring& arguments);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();  // ends the process if it still runs

  DWORD id() const { return process_id_; }
  // The exit code once the process has ended, or nothing if it runs on past the limit.
  std::optional<DWORD> wait(std::chrono::milliseconds limit = 20s);
  // What the program wrote to its standard error stream, with \r\n read as \n.
  std::string error_output() const;

  // The process's visible top-level window with this title, once it appears (or null).
  HWND window(const std::wstring& title, std::chrono::milliseconds limit = 20s) const;
  // All top-level windows of the process.
  std::vector<HWND> windows() const;

 private:
  HANDLE process_ = nullptr;
  DWORD process_id_ = 0;
  std::filesystem::path error_file_;
};

std::wstring window_text(HWND window);
std::wstring class_name(HWND window);
std::vector<HWND> child_windows(HWND parent);
// The first child window of this class, or null.
HWND child_of_class(HWND parent, const std::wstring& klass);

RECT client_rect(HWND window);
// The client area's rectangle in screen coordinates.
RECT client_on_screen(HWND window);
RECT window_rect(HWND window);
RECT work_area_of(HWND window);
int width(const RECT& rect);
int height(const RECT& rect);

// A value of the registry that a test sets and that is put back as it was afterwards.
class RegistryValue {
 public:
  RegistryValue(HKEY root, std::wstring key, std::wstring name, REGSAM view = 0);
  RegistryValue(const RegistryValue&) = delete;
  RegistryValue& operator=(const RegistryValue&) = delete;
  ~RegistryValue();

  void set(const std::wstring& value);
  void set(DWORD value);
  void remove();

 private:
  HKEY root_;
  std::wstring key_;
  std::wstring name_;
  REGSAM view_;
  DWORD type_ = REG_NONE;
  std::optional<std::vector<BYTE>> original_;
};

// The places where the runtime's installers register the installed version ("pv").
struct RuntimePlace {
  const char* name;
  HKEY root;
  const wchar_t* key;
  REGSAM view;
};
const std::vector<RuntimePlace>& runtime_places();

// The runtime registrations of the test prefix for the length of a test: none at first.
class RuntimeRegistrations {
 public:
  RuntimeRegistrations();
  // Registers `version` as installed at `place`.
  void install(const RuntimePlace& place, const std::wstring& version = L"131.0.2903.99");

 private:
  std::vector<std::unique_ptr<RegistryValue>> values_;
};

// The program's profile folder: the local application-data folder and the identifier.
std::filesystem::path profile_folder();

// The fake runtime's record of the last run, one entry per line (empty when there is none).
std::vector<nlohmann::json> runtime_record();
// The entries of the record with this "event".
std::vector<nlohmann::json> record_entries(const std::string& event);

// Has the fake webview (a window of class fake_webview2::webview_class) carry out `action` as
// the page or the user would; the record shows what came of it.
void fake_action(HWND webview, const nlohmann::json& action);

// The line a program writes when it stops for want of the webview runtime.
inline constexpr char missing_runtime_line[] =
    "Failed to setup app: Could not find the webview runtime, make sure it is installed\n";

// Expects `program` (a shipped build, which finds no runtime under Wine) to show the
// missing-runtime dialog, and once it is closed to end with 101 and that line.
void expect_missing_runtime_stop(Program& program);

// The menu bar of a window of the program as Windows shows it, asked through the test hook of
// the program's test build: JSON text as described by shell::win32::describe_menu.
std::string menu_bar_of(HWND window);

}  // namespace wine_harness
