/*
 * Runs the program as a separate process and watches it from outside, through window messages, its
 * exit code, a file that catches its standard error, and the record that the fake webview leaves
 * in the profile folder. Program owns the process handle and the error file, and its lookups go
 * through polling because the other process works at its own pace. The registry guards save a
 * value when built and put it back or delete it when destroyed, so they have to be in place before
 * the program starts and reads them.
 */
#include "wine_harness.hpp"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "fake_webview2.hpp"
#include "product.hpp"

namespace wine_harness {
namespace {

// A new, empty file of its own in the temporary folder.
std::filesystem::path temporary_file() {
  // A unique number of 0 makes GetTempFileNameW create the file as well, which reserves the name.
  wchar_t name[MAX_PATH] = {};
  GetTempFileNameW(std::filesystem::temp_directory_path().c_str(), L"cvl", 0, name);
  return name;
}

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps \r\n as written. A file that cannot be opened reads as empty text, so a
  // missing record gives no entries.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The condition is tested before the clock, so it runs at least once even with a zero limit,
    // and once more after the last sleep.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

std::wstring widen(const std::string& utf8) {
  // The conversion call treats a length of zero as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  // The first call only measures. With an explicit length no terminator is counted: the two UTF-8
  // bytes of "é" give a size of 1.
  int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string narrow(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  // Measures, then converts, as in widen. The last two arguments must be null for CP_UTF8, or the
  // call fails.
  int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

// --- Program ---

Program::Program(const std::wstring& arguments) : Program(CORVEL_PROGRAM, arguments) {}

Program::Program(const std::filesystem::path& program, const std::wstring& arguments)
    : error_file_(temporary_file()) {
  // The handle must be inheritable, and CreateProcessW must be told to inherit, for the child to
  // write to it. Sharing for reading lets error_output read the file while the program still runs.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE error = CreateFileW(error_file_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = error;
  // The quotes keep a path with spaces in one piece. Arguments are appended as given, so a caller
  // quotes its own. CreateProcessW may write into this buffer, hence the mutable data().
  std::wstring command = L"\"" + program.wstring() + L"\"";
  if (!arguments.empty()) command += L" " + arguments;
  PROCESS_INFORMATION created{};
  // If the start fails, process_ stays null and wait() returns nothing; the constructor does not
  // throw.
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &created)) {
    CloseHandle(created.hThread);
    process_ = created.hProcess;
    process_id_ = created.dwProcessId;
  }
  // The child holds its own inherited copy, so closing this one does not cut off its output.
  if (error != INVALID_HANDLE_VALUE) CloseHandle(error);
}

Program::~Program() {
  if (process_ != nullptr) {
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      // TerminateProcess returns before the process is gone. The wait lets its handle to the error
      // file close, since an open one could keep the file from being removed below.
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
  }
  std::error_code ignored;
  std::filesystem::remove(error_file_, ignored);
}

std::optional<DWORD> Program::wait(std::chrono::milliseconds limit) {
  // Nothing is returned both for a process that never started and for one still running at the
  // limit.
  if (process_ == nullptr) return std::nullopt;
  if (WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  // Read only after the handle is signalled; before that the code would be STILL_ACTIVE (259).
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}

std::string Program::error_output() const {
  std::string text = read_file(error_file_);
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a \r only when \n follows, so "a\r\nb" becomes "a\nb" and a lone \r stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  return lines;
}

std::vector<HWND> Program::windows() const {
  // The callback is a plain function pointer and cannot capture, so the process id and the result
  // list travel through the LPARAM.
  struct Search {
    DWORD process;
    std::vector<HWND> found;
  } search{process_id_, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* wanted = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == wanted->process) wanted->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND Program::window(const std::wstring& title, std::chrono::milliseconds limit) const {
  HWND found = nullptr;
  eventually(
      [&] {
        // The windows are listed afresh on each poll, because the window may appear, be shown or
        // get its title later. The title must match exactly.
        for (HWND candidate : windows()) {
          if (IsWindowVisible(candidate) && window_text(candidate) == title) {
            found = candidate;
            return true;
          }
        }
        return false;
      },
      limit);
  return found;
}

// --- windows ---

std::wstring window_text(HWND window) {
  wchar_t text[4096] = {};
  DWORD_PTR copied = 0;
  // WM_GETTEXT is sent directly because GetWindowTextW does not fetch the text of a control in
  // another process. A hung window gives empty text instead of blocking the test.
  if (!SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                           SMTO_ABORTIFHUNG, 5000, &copied)) {
    return {};
  }
  return std::wstring(text, copied);
}

std::wstring class_name(HWND window) {
  wchar_t name[256] = {};
  int length = GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return std::wstring(name, static_cast<std::size_t>(length > 0 ? length : 0));
}

std::vector<HWND> child_windows(HWND parent) {
  std::vector<HWND> children;
  // Covers descendants at any depth, so child_of_class finds nested controls too. With a null
  // parent the call lists top-level windows instead.
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

HWND child_of_class(HWND parent, const std::wstring& klass) {
  for (HWND child : child_windows(parent)) {
    if (class_name(child) == klass) return child;
  }
  return nullptr;
}

RECT client_rect(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return rect;
}

RECT client_on_screen(HWND window) {
  RECT rect = client_rect(window);
  // The rectangle is passed as two points, its corners, and a null target means the screen.
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

RECT window_rect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

RECT work_area_of(HWND window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  // The nearest monitor is used even for a window that lies off every screen. cbSize has to be set
  // first.
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  return monitor.rcWork;
}

int width(const RECT& rect) { return rect.right - rect.left; }
int height(const RECT& rect) { return rect.bottom - rect.top; }

// --- registry ---

RegistryValue::RegistryValue(HKEY root, std::wstring key, std::wstring name, REGSAM view)
    : root_(root), key_(std::move(key)), name_(std::move(name)), view_(view) {
  DWORD size = 0;
  // RegGetValueW selects the 64-bit view by a flag of its own; the other registry calls take view_
  // in the access mask.
  DWORD flags = RRF_RT_ANY | (view_ == KEY_WOW64_64KEY ? RRF_SUBKEY_WOW6464KEY : 0);
  if (RegGetValueW(root_, key_.c_str(), name_.c_str(), flags, &type_, nullptr, &size) ==
      ERROR_SUCCESS) {
    std::vector<BYTE> data(size);
    RegGetValueW(root_, key_.c_str(), name_.c_str(), flags, &type_, data.data(), &size);
    // The measured size may be larger than the data, so the buffer is cut to what was read.
    data.resize(size);
    original_ = std::move(data);
  }
}

RegistryValue::~RegistryValue() {
  // An unset original_ means the value did not exist, which differs from one that existed with no
  // data.
  if (original_) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root_, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view_, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
      RegSetValueExW(key, name_.c_str(), 0, type_, original_->data(),
                     static_cast<DWORD>(original_->size()));
      RegCloseKey(key);
    }
  } else {
    // Deletes the value only; a key that set() created stays.
    remove();
  }
}

void RegistryValue::set(const std::wstring& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root_, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view_, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  // The size is in bytes and includes the terminator: "1.0" takes (3 + 1) * 2 = 8.
  RegSetValueExW(key, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

void RegistryValue::set(DWORD value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root_, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view_, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(key, name_.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                 sizeof(value));
  RegCloseKey(key);
}

void RegistryValue::remove() {
  HKEY key = nullptr;
  // Opens without creating, so removing from an absent key does nothing.
  if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_SET_VALUE | view_, &key) == ERROR_SUCCESS) {
    RegDeleteValueW(key, name_.c_str());
    RegCloseKey(key);
  }
}

const std::vector<RuntimePlace>& runtime_places() {
  // The order here matches values_ in RuntimeRegistrations. The 64-bit view makes both machine
  // paths resolve as spelled, whatever the bitness of the test process.
  static const std::vector<RuntimePlace> places = {
      {"machine, 32-bit view", HKEY_LOCAL_MACHINE,
       L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"
       L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
       KEY_WOW64_64KEY},
      {"machine, 64-bit view", HKEY_LOCAL_MACHINE,
       L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
       KEY_WOW64_64KEY},
      {"current user", HKEY_CURRENT_USER,
       L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", 0},
  };
  return places;
}

RuntimeRegistrations::RuntimeRegistrations() {
  for (const RuntimePlace& place : runtime_places()) {
    // The constructor has to save the old value before remove() deletes it. The pointers are
    // needed because a RegistryValue can be neither copied nor moved.
    values_.push_back(std::make_unique<RegistryValue>(place.root, place.key, L"pv", place.view));
    values_.back()->remove();
  }
}

void RuntimeRegistrations::install(const RuntimePlace& place, const std::wstring& version) {
  for (std::size_t i = 0; i < runtime_places().size(); ++i) {
    // Keys are compared by address, not by text, so `place` should come from runtime_places().
    if (runtime_places()[i].key == place.key && runtime_places()[i].root == place.root) {
      values_[i]->set(version);
    }
  }
}

// --- program data ---

std::filesystem::path profile_folder() {
  wchar_t* base = nullptr;
  SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base);
  std::filesystem::path folder =
      std::filesystem::path(base ? base : L"") / widen(std::string(corvel::product::identifier));
  // The buffer must be freed whether or not the call succeeded; null is allowed.
  CoTaskMemFree(base);
  return folder;
}

std::vector<nlohmann::json> runtime_record() {
  std::vector<nlohmann::json> entries;
  std::istringstream lines(read_file(profile_folder() / fake_webview2::record_name));
  for (std::string line; std::getline(lines, line);) {
    // A malformed line becomes a discarded value instead of an exception. It still counts as an
    // entry here, while record_entries passes over it.
    if (!line.empty()) entries.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return entries;
}

std::vector<nlohmann::json> record_entries(const std::string& event) {
  std::vector<nlohmann::json> found;
  for (auto& entry : runtime_record()) {
    if (entry.is_object() && entry.value("event", "") == event) found.push_back(entry);
  }
  return found;
}

void expect_missing_runtime_stop(Program& program) {
  HWND dialog = program.window(L"Error");
  // A failed ASSERT leaves this function only; the calling test goes on.
  ASSERT_NE(dialog, nullptr) << "no missing-runtime dialog; stderr: " << program.error_output();
  HWND content = child_of_class(dialog, L"SysLink");
  ASSERT_NE(content, nullptr);
  // rfind from position 0 tests for a prefix, so the text after the first line is left open.
  EXPECT_EQ(narrow(window_text(content)).rfind("Could not find the WebView2 Runtime.\n", 0), 0u);
  // Posted, not sent, so the test does not block while the dialog closes. The error output is
  // compared after the exit, when it is complete.
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.wait(), 101u);
  EXPECT_EQ(program.error_output(), missing_runtime_line);
}

void fake_action(HWND webview, const nlohmann::json& action) {
  const std::string text = action.dump();
  // WM_COPYDATA carries the text across processes and must be sent, not posted, because `text` has
  // to live until the receiver is done. The length leaves out the terminator.
  COPYDATASTRUCT data{fake_webview2::command_tag, static_cast<DWORD>(text.size()),
                      const_cast<char*>(text.data())};
  SendMessageW(webview, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

std::string menu_bar_of(HWND window) {
  // Registering the same string gives the same message number in both processes.
  const UINT describe = RegisterWindowMessageW(L"Corvel.Test.DescribeMenu");
  WNDCLASSW klass{};
  klass.lpfnWndProc = [](HWND receiver, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message == WM_COPYDATA) {
      auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      auto* answer = reinterpret_cast<std::string*>(GetWindowLongPtrW(receiver, GWLP_USERDATA));
      // The data is valid only during the message, so it is copied out at once.
      answer->assign(static_cast<const char*>(data->lpData), data->cbData);
      return TRUE;
    }
    return DefWindowProcW(receiver, message, wparam, lparam);
  };
  klass.hInstance = GetModuleHandleW(nullptr);
  klass.lpszClassName = L"CorvelTestMenuReceiver";
  RegisterClassW(&klass);  // fails harmlessly when already registered
  HWND receiver = CreateWindowExW(0, klass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  klass.hInstance, nullptr);
  std::string answer;
  // Must be set before the request goes out, as the reply is written through this pointer. The
  // window is destroyed before `answer` is returned, so the pointer does not outlive its target.
  SetWindowLongPtrW(receiver, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&answer));
  DWORD_PTR ignored = 0;
  // While this call waits, the thread still handles messages sent to its windows, so a reply
  // reaches the receiver before it returns. With no reply the answer stays empty.
  SendMessageTimeoutW(window, describe, reinterpret_cast<WPARAM>(receiver), 0, SMTO_ABORTIFHUNG,
                      5000, &ignored);
  DestroyWindow(receiver);
  return answer;
}

}  // namespace wine_harness
