// Windows' failures as the shell's errors: the code kept, the kind by the code (a Win32 code
// wrapped in an HRESULT means what the code means), the words as the backend has always written
// them; and the missing-runtime dialog, which follows the kind of a start-up failure, not its
// words.
#include "native_errors.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "recording_events.hpp"
#include "shell/backend/missing_runtime.hpp"
#include "win32_platform.hpp"

namespace {

using namespace shell;
using namespace shell::win32;

// "<context>: <the system's words, where it has some> (error <code>)"
bool has_words_and_code(const std::string& text, const std::string& context, long long code) {
  // The words in the middle are not compared, so the check holds whatever the system says for a
  // code. For the context "cannot open the file" and code 2, the text must begin with "cannot open
  // the file: " and end with "(error 2)".
  return text.starts_with(context + ": ") && text.ends_with("(error " + std::to_string(code) + ")");
}

TEST(HresultErrors, KeepTheCodeAndTakeTheirKindFromIt) {
  struct Case {
    HRESULT result;
    ErrorKind kind;
  };
  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) is 0x80070002: the Win32 facility around code 2. The
  // last row is 0x80040002, with the same low word, so a mapping that looked at the low 16 bits
  // alone would wrongly give not_found.
  const Case cases[] = {
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), ErrorKind::not_found},
      {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), ErrorKind::not_found},
      {E_NOTIMPL, ErrorKind::unsupported},
      {E_NOINTERFACE, ErrorKind::unsupported},
      {E_ACCESSDENIED, ErrorKind::platform},
      {HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED), ErrorKind::platform},
      // ERROR_FILE_NOT_FOUND's number in another facility is not a missing file.
      {MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, ERROR_FILE_NOT_FOUND), ErrorKind::platform},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned long>(c.result));
    const Error made = from_hresult(c.result, "cannot start a navigation");
    EXPECT_EQ(made.kind, c.kind);
    EXPECT_EQ(made.native, (NativeCode{NativeCode::Source::hresult, 0, c.result}));
    EXPECT_EQ(made.text,
              "cannot start a navigation: " + system_error_text(static_cast<DWORD>(c.result)));
    // The text shows the code unsigned: 0x80070002 reads 2147942402, where the signed HRESULT
    // would read -2147024894. The comparison above takes its words from system_error_text, so this
    // one pins the shape on its own.
    EXPECT_TRUE(
        has_words_and_code(made.text, "cannot start a navigation", static_cast<DWORD>(c.result)))
        << made.text;
  }
}

TEST(SystemErrors, KeepTheCodeAndTakeTheirKindFromIt) {
  struct Case {
    DWORD code;
    ErrorKind kind;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, ErrorKind::not_found},
      {ERROR_PATH_NOT_FOUND, ErrorKind::not_found},
      {ERROR_CALL_NOT_IMPLEMENTED, ErrorKind::unsupported},
      {ERROR_ACCESS_DENIED, ErrorKind::platform},
      {ERROR_DISK_FULL, ErrorKind::platform},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const Error made = from_system_error(c.code, "cannot create the window");
    EXPECT_EQ(made.kind, c.kind);
    EXPECT_EQ(made.native, (NativeCode{NativeCode::Source::win32, 0, c.code}));
    EXPECT_TRUE(has_words_and_code(made.text, "cannot create the window", c.code)) << made.text;
  }
}

TEST(SystemErrors, TheLastErrorOfAFailedCallIsToldByItsKind) {
  // The temporary folder exists and the name in it does not, so the first path fails with
  // ERROR_FILE_NOT_FOUND. The second lies below that missing name and fails with
  // ERROR_PATH_NOT_FOUND. Both must become not_found.
  const std::wstring missing =
      std::filesystem::temp_directory_path().wstring() + L"\\corvel-no-such-file";
  struct Case {
    std::wstring path;
    ErrorKind kind;
  };
  const Case cases[] = {
      {missing, ErrorKind::not_found},
      {missing + L"\\below", ErrorKind::not_found},
  };
  for (const Case& c : cases) {
    HANDLE file = CreateFileW(c.path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_EQ(file, INVALID_HANDLE_VALUE);
    // Takes the calling thread's last error, so no other Windows call may come between the failed
    // CreateFileW and this line: it could overwrite the code.
    const Error failed = from_last_error("cannot open the file");
    EXPECT_EQ(failed.kind, c.kind) << failed.text;
    EXPECT_EQ(failed.native.source, NativeCode::Source::win32);
    EXPECT_TRUE(has_words_and_code(failed.text, "cannot open the file", failed.native.code))
        << failed.text;
  }
}

// This process's missing-runtime dialog ("Error"), or none.
HWND own_error_dialog() {
  // FindWindowW looks through the top-level windows of every process, and another program may show
  // the same title, hence the comparison of process ids. With no window found, process stays 0,
  // which is never this process's id, and the result is null.
  HWND found = FindWindowW(
      nullptr, std::wstring(missing_runtime_title.begin(), missing_runtime_title.end()).c_str());
  DWORD process = 0;
  if (found != nullptr) GetWindowThreadProcessId(found, &process);
  return process == GetCurrentProcessId() ? found : nullptr;
}

TEST(StartupFailure, TheMissingRuntimeDialogFollowsTheKindNotTheWords) {
  struct Case {
    const char* name;
    Error reason;
    bool dialog;
  };
  const std::string missing_words = std::string(missing_runtime_error) + ": it was uninstalled";
  const Case cases[] = {
      {"a runtime gone", Error{ErrorKind::unavailable, "the runtime went away meanwhile"}, true},
      {"the words of a gone runtime, of another kind", errors::platform(missing_words), false},
      {"a runtime that failed", errors::platform("the webview runtime failed"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Win32Platform platform(make_webview_runtime());
    windows_tests::RecordingEvents events;
    ASSERT_TRUE(platform.open(events, ""));
    // Ends run_loop once the failure has been reported; nothing else in the test asks the loop to
    // stop.
    events.on_startup_failed = [&] { platform.quit(0); };
    // Closes the dialog once it shows (Wine ignores Esc on it), until the loop has ended.
    std::atomic<bool> ended = false;
    std::atomic<bool> saw_dialog = false;
    // A second thread is needed because run_loop keeps this one busy. The deadline of 30 seconds
    // bounds the watch should the loop never end.
    std::thread closer([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!ended && std::chrono::steady_clock::now() < deadline) {
        if (HWND dialog = own_error_dialog()) {
          saw_dialog = true;
          PostMessageW(dialog, WM_CLOSE, 0, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    platform.startup_failed(c.reason);
    (void)platform.run_loop();
    // Set only after the loop has returned, so a case that expects no dialog was watched for the
    // loop's whole life. The join comes before the assertions: leaving the scope with a joinable
    // thread would terminate the process.
    ended = true;
    closer.join();
    EXPECT_EQ(saw_dialog, c.dialog);
    ASSERT_EQ(events.startup_failures.size(), 1u);
    EXPECT_EQ(events.startup_failures[0], c.reason.text);
  }
}

}  // namespace
