// The Windows program end to end under Wine: started as a user starts it, then watched and driven
// from this process through its windows, messages, exit code, standard error stream and the fake
// webview runtime's record (the test build links the fake in place of the runtime's loader). Each
// test starts from a prefix without runtime registrations and without the profile folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "WebView2.h"
#include "callbacks.hpp"
#include "fake_webview2.hpp"
#include "product.hpp"
#include "scripts.hpp"
#include "shell/menu.hpp"
#include "wine_harness.hpp"

namespace {

using namespace wine_harness;
using nlohmann::json;

// Compared character for character with the window text of the dialog's link control, which keeps
// the link markup; that is why the tags stand here as well.
constexpr char missing_runtime_text[] =
    "Could not find the WebView2 Runtime.\n"
    "\n"
    "Make sure it is installed or download it from "
    "<A HREF=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\n"
    "\n"
    "You may have it installed on another user account, but it is not available for this one.\n";
// The two literals are joined into one string, and the blank at the end of the first separates the
// switches. The fake records the arguments as one string, so their order and spacing count too.
constexpr char browser_arguments[] =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--autoplay-policy=no-user-gesture-required";

std::string web_app_url() { return std::string(corvel::product::web_app_url); }

// Cuts line ends and blanks from the end only. The echo command that writes the opened address to
// a file ends its line with CR and LF, which are not part of the address.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// Binary mode keeps the bytes as they are. A file that does not exist reads as an empty string,
// which lets tests poll for content without first asking whether the file is there.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// IsWindowVisible tells the window's visible style, not whether a user could see it: a window that
// is covered or minimised still counts.
int visible_windows(const Program& program) {
  int count = 0;
  for (HWND window : program.windows()) count += IsWindowVisible(window) ? 1 : 0;
  return count;
}

// How the fake runtime behaves for the programs started while this lives (see fake_webview2.cpp).
class FakeBehaviour {
 public:
  // The variable is set in this process and inherited by programs when they start, so the object
  // must exist before the Program it is meant for. A program already running keeps what it
  // inherited.
  explicit FakeBehaviour(const json& behaviour) {
    SetEnvironmentVariableW(L"CORVEL_FAKE_WEBVIEW2", widen(behaviour.dump()).c_str());
  }
  // A copy's destructor would remove the variable while the original still stands for it. For the
  // same reason two of these must not overlap: the destructor deletes the variable and does not
  // bring back an earlier value.
  FakeBehaviour(const FakeBehaviour&) = delete;
  FakeBehaviour& operator=(const FakeBehaviour&) = delete;
  ~FakeBehaviour() { SetEnvironmentVariableW(L"CORVEL_FAKE_WEBVIEW2", nullptr); }
};

// The rules of the runtime that the program broke, as the fake runtime saw them.
std::vector<std::string> violations() {
  // Callers compare the result with an empty vector and not just its size, so that a failing test
  // prints the names of the broken rules. An entry without a rule still counts, as an empty name.
  std::vector<std::string> rules;
  for (const json& entry : record_entries("violation")) rules.push_back(entry.value("rule", ""));
  return rules;
}

// The program's window of the shell's class, shown or not yet (or null).
HWND shell_window_of(const Program& program) {
  // Takes one look and does not wait, so callers poll it. The class name identifies the window
  // whatever its title or visibility.
  for (HWND window : program.windows()) {
    if (class_name(window) == L"CorvelShellWindow") return window;
  }
  return nullptr;
}

// The starting point of the tests here: no profile folder and no registered runtime. A Program
// started from it takes the missing-runtime path, so a test that wants the main window has to call
// runtime_.install first.
class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    // With an error_code, remove_all does not throw. A folder that is not there, the usual state
    // before a first start, is no error for it in any case.
    std::error_code ignored;
    std::filesystem::remove_all(profile_folder(), ignored);
  }

  RuntimeRegistrations runtime_;  // none, unless a test installs one
};

// --- without the runtime ---

TEST_F(ProgramTest, WithoutTheRuntimeTheDialogExplainsAndStartUpFailsWith101) {
  Program program;
  HWND dialog = program.window(L"Error");
  ASSERT_NE(dialog, nullptr) << "no missing-runtime dialog";

  // Nothing of the window `main` is shown before or with the dialog, and it has no owner.
  for (HWND window : program.windows()) {
    if (window != dialog) {
      EXPECT_FALSE(IsWindowVisible(window)) << narrow(window_text(window));
    }
  }
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr);

  // The content sits in a SysLink control when the dialog has its hyperlinks enabled, so finding
  // that class shows that the link can be followed and is not plain text.
  HWND content = child_of_class(dialog, L"SysLink");
  ASSERT_NE(content, nullptr) << "the content has no hyperlinks";
  EXPECT_EQ(narrow(window_text(content)), missing_runtime_text);
  std::vector<std::wstring> buttons;
  for (HWND child : child_windows(dialog)) {
    if (class_name(child) == L"Button") buttons.push_back(window_text(child));
  }
  // Comparing the whole list also catches a button added beside OK.
  EXPECT_EQ(buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_FALSE(std::filesystem::exists(profile_folder())) << "no profile before the runtime";

  // Wine's task dialog ignores Esc when OK is its only button; the close box ends it alike.
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  // The wait comes first: once the process has ended, its error stream holds everything it will
  // ever say, and the comparison can be exact.
  EXPECT_EQ(program.wait(), 101u);
  EXPECT_EQ(program.error_output(), missing_runtime_line);
}

TEST_F(ProgramTest, TheDialogsLinkOpensTheDownloadPageAndTheDialogStays) {
  // The https handler of the prefix writes the address it was given to a file.
  const std::filesystem::path opened = std::filesystem::temp_directory_path() / L"opened-link.txt";
  // A file left by an earlier run would count as an opened link, since the test takes any content
  // as the sign that the handler ran.
  std::filesystem::remove(opened);
  // The empty value name is the key's default value, where Windows looks up the command for a
  // scheme. The shell puts the address in place of %1, and cmd writes it to the file through the
  // redirection.
  RegistryValue handler(HKEY_LOCAL_MACHINE, L"Software\\Classes\\https\\shell\\open\\command", L"");
  handler.set(L"C:\\windows\\system32\\cmd.exe /c echo %1> \"" + opened.wstring() + L"\"");

  Program program;
  HWND dialog = program.window(L"Error");
  ASSERT_NE(dialog, nullptr);
  HWND link = child_of_class(dialog, L"SysLink");
  ASSERT_NE(link, nullptr);
  // As a keyboard user: the link takes the focus and Enter follows it.
  PostMessageW(link, WM_SETFOCUS, 0, 0);
  PostMessageW(link, WM_KEYDOWN, VK_RETURN, 0);

  // The handler is a separate process started by the shell, so its file appears some time after
  // the key was pressed and has to be polled for.
  EXPECT_TRUE(eventually([&] { return !file_text(opened).empty(); })) << "nothing was opened";
  EXPECT_EQ(trimmed(file_text(opened)),
            "https://developer.microsoft.com/en-us/microsoft-edge/webview2/");
  EXPECT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog)) << "the dialog closed";

  // Following the link does not turn the failure into a success: once the dialog is closed, the
  // program still ends with 101.
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.wait(), 101u);
  std::filesystem::remove(opened);
}

TEST_F(ProgramTest, OnlyARegisteredVersionCountsAsAnInstalledRuntime) {
  struct Case {
    std::size_t place;
    std::wstring version;
    bool installed;
  };
  const Case cases[] = {
      {0, L"131.0.2903.99", true},
      {1, L"131.0.2903.99", true},
      {2, L"131.0.2903.99", true},
      {2, L"0.0.0.0", false},
      {0, L"", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(runtime_places()[test.place].name) + " = \"" + narrow(test.version) +
                 "\"");
    // Made anew for each case, apart from the fixture's runtime_: the rows that expect no runtime
    // can only pass when nothing of the earlier rows is registered any more.
    RuntimeRegistrations registrations;
    registrations.install(runtime_places()[test.place], test.version);
    Program program;
    // The title waited for is the outcome expected: the main window "Corvel", which closes with
    // exit code 0, or the dialog "Error", which closes with 101.
    HWND shown = program.window(test.installed ? L"Corvel" : L"Error");
    ASSERT_NE(shown, nullptr);
    PostMessageW(shown, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.wait(), test.installed ? 0u : 101u);
  }
}

TEST_F(ProgramTest, AProfileFolderThatCannotBeCreatedStopsStartUp) {
  runtime_.install(runtime_places()[2]);
  // The parent has to exist before a file can be written in it. The file then takes the very path
  // of the profile folder, so the program cannot create a directory there.
  std::filesystem::create_directories(profile_folder().parent_path());
  // The temporary stream is closed at the end of this statement, so the file is complete on disk
  // before the program starts.
  std::ofstream(profile_folder()) << "a file where the folder belongs";

  Program program;
  EXPECT_EQ(program.wait(), 101u);
  // rfind with position 0 can match only at the start, so this is a test of the prefix. What
  // follows it, such as the path and the system's words, is left open and printed on failure.
  EXPECT_EQ(
      program.error_output().rfind("Failed to setup app: cannot create the profile folder ", 0), 0u)
      << program.error_output();
  EXPECT_EQ(visible_windows(program), 0);
  std::filesystem::remove(profile_folder());
}

TEST_F(ProgramTest, AnExistingProfileIsUsedAsItIs) {
  runtime_.install(runtime_places()[0]);
  std::filesystem::create_directories(profile_folder());
  // Stands for the data of an earlier session. Its content is read again after the program has
  // ended, so a start that emptied or replaced the folder would show.
  std::ofstream(profile_folder() / L"Cookies") << "signed in";

  Program program;
  HWND main = program.window(L"Corvel");
  ASSERT_NE(main, nullptr);
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.wait(), 0u);
  EXPECT_EQ(file_text(profile_folder() / L"Cookies"), "signed in");
}

TEST_F(ProgramTest, TheMinimumSizeScalesWithTheDisplay) {
  // 96 DPI is a scale of 100 % and 144 DPI one of 150 %. The minimum client area is therefore 900
  // x 600 pixels in the first round and 1350 x 900 in the second.
  for (DWORD dpi : {96ul, 144ul}) {
    SCOPED_TRACE("at " + std::to_string(dpi) + " DPI");
    runtime_.install(runtime_places()[0]);
    RegistryValue pixels(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels");
    // Set before the program starts, because the new process takes its scale from this value;
    // changing it later would not move the minimum this test looks at.
    pixels.set(dpi);
    Program program;
    HWND main = program.window(L"Corvel");
    ASSERT_NE(main, nullptr);
    // Asked to shrink far below the minimum, the window stops at 900 x 600 logical pixels.
    SetWindowPos(main, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client = client_rect(main);
    // The minimum holds for the client area, not for the frame around it. Multiplying before
    // dividing keeps the integer result exact: 900 * 144 / 96 is 1350, while 144 / 96 alone would
    // be cut to 1.
    EXPECT_EQ(width(client), static_cast<int>(900 * dpi / 96));
    EXPECT_EQ(height(client), static_cast<int>(600 * dpi / 96));
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.wait(), 0u);
  }
}

// --- with the runtime: the window `main` ---

class RunningProgram : public ProgramTest {
 protected:
  // The order matters: the base clears the profile folder and the runtime is registered before the
  // process starts, otherwise the missing-runtime dialog would open. A fatal failure here makes
  // the test framework skip the test's body.
  void SetUp() override {
    ProgramTest::SetUp();
    runtime_.install(runtime_places()[0]);
    // Arguments change nothing: the program reads no command line.
    program_.emplace(L"--devtools https://example.com/");
    // Getting the window is not enough for the tests: the wait below holds them until the first
    // navigation has begun, so the webview's window exists. The page may still be loading, which
    // is why tests that need it finished wait for a "script" entry themselves.
    main_ = program_->window(L"Corvel");
    ASSERT_NE(main_, nullptr) << "the window main did not open";
    // The window shows at once; its webview follows, and starts loading once made.
    ASSERT_TRUE(eventually([&] { return !record_entries("navigate").empty(); }))
        << "the webview was not made";
  }

  // The WM_COMMAND number of the Help menu's item with this label.
  UINT command_of(const std::string& label) {
    // Reads the menu bar as it is now, since the program chooses the numbers and may install
    // another menu. It looks at the items directly under each top-level menu and compares the
    // whole text, so an item with a key is found as "Save\tCtrl+S" and not as "Save".
    json bar = json::parse(menu_bar_of(main_), nullptr, false);
    for (const json& menu : bar) {
      for (const json& item : menu.value("items", json::array())) {
        if (item.value("text", "") == label) return item.value("command", 0u);
      }
    }
    // ADD_FAILURE marks the test as failed and goes on; an ASSERT macro could not be used in a
    // function that returns a value. The test continues with command number 0.
    ADD_FAILURE() << "no menu item " << label;
    return 0;
  }

  // The scripts run in the page so far, in order. The first is the navigation patch of the first
  // load, and as every finished load is patched once, tests use the length of this list to tell
  // how many loads are done.
  std::vector<std::string> scripts() {
    std::vector<std::string> texts;
    for (const json& entry : record_entries("script")) texts.push_back(entry.value("script", ""));
    return texts;
  }

  // Optional because a Program starts its process when it is constructed, which must wait for
  // SetUp. As a member of the derived class it is destroyed before the base's runtime_, so the
  // process goes before the registrations do.
  std::optional<Program> program_;
  HWND main_ = nullptr;
};

TEST_F(RunningProgram, OpensCentredWithItsSizeAndTitleAndTheWebviewFillingIt) {
  EXPECT_EQ(window_text(main_), L"Corvel");
  RECT client = client_rect(main_);
  EXPECT_EQ(width(client), 1280);
  EXPECT_EQ(height(client), 820);

  RECT frame = window_rect(main_);
  RECT work = work_area_of(main_);
  // Each sum is twice the middle of a rectangle, which avoids halves. The tolerance of 1 covers an
  // odd remainder: a frame 1287 wide on a work area 1920 wide starts at 316, and 316 + 1603 is
  // 1919 against 1920.
  EXPECT_LE(std::abs((frame.left + frame.right) - (work.left + work.right)), 1);
  EXPECT_LE(std::abs((frame.top + frame.bottom) - (work.top + work.bottom)), 1);

  HWND webview = child_of_class(main_, fake_webview2::webview_class);
  ASSERT_NE(webview, nullptr);
  EXPECT_TRUE(IsWindowVisible(webview));
  // Both rectangles are in screen coordinates; the client rectangle by itself starts at 0, 0 and
  // could not be compared with a window rectangle.
  RECT filled = window_rect(webview);
  RECT area = client_on_screen(main_);
  EXPECT_TRUE(EqualRect(&filled, &area)) << "the webview does not fill the client area";
  // The fake writes the address of its current document into its window title, which shows from
  // outside what the webview holds.
  EXPECT_EQ(narrow(window_text(webview)), "Fake webview: " + web_app_url());
}

TEST_F(RunningProgram, CanBeEnlargedButNotMadeSmallerThan900By600) {
  // 500 x 400 is the size asked for the whole frame, yet the result is measured on the client
  // area: the limit is on what the page gets. SetWindowPos returns after the window has handled
  // the change, so no polling is needed.
  SetWindowPos(main_, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(width(client_rect(main_)), 900);
  EXPECT_EQ(height(client_rect(main_)), 600);

  // The frame's borders, title and menu bar take their part of 1600 x 1000, so the client area is
  // only required to be larger than it was at the start.
  SetWindowPos(main_, nullptr, 0, 0, 1600, 1000, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_GT(width(client_rect(main_)), 1280);
  EXPECT_GT(height(client_rect(main_)), 820);
  // The webview follows the client area, and hears of every move.
  RECT filled = window_rect(child_of_class(main_, fake_webview2::webview_class));
  RECT area = client_on_screen(main_);
  EXPECT_TRUE(EqualRect(&filled, &area));
  // Taken right before the move, because the resizing above may have recorded entries too.
  const std::size_t moves = record_entries("parent_moved").size();
  SetWindowPos(main_, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_GT(record_entries("parent_moved").size(), moves);
  // And while it is being dragged, before it lands.
  const std::size_t landed = record_entries("parent_moved").size();
  RECT dragged = window_rect(main_);
  OffsetRect(&dragged, 5, 5);
  // WM_MOVING carries a pointer to the proposed rectangle. Windows copies it into the other
  // process because the message is sent; a posted one could not carry it. The call returns after
  // the program has handled it, so the record can be read at once.
  SendMessageW(main_, WM_MOVING, WMSZ_TOPLEFT, reinterpret_cast<LPARAM>(&dragged));
  // Exactly one entry more, for the one message sent. The rectangle was only a proposal, so the
  // window has not moved and the webview must still fill it.
  EXPECT_EQ(record_entries("parent_moved").size(), landed + 1);
  filled = window_rect(child_of_class(main_, fake_webview2::webview_class));
  area = client_on_screen(main_);
  EXPECT_TRUE(EqualRect(&filled, &area));
}

TEST_F(RunningProgram, TheMenuBarHoldsHelpWithItsFourEntries) {
  json bar = json::parse(menu_bar_of(main_), nullptr, false);
  // Parsing runs without exceptions, so text that is not JSON gives a discarded value. It stops
  // here, with the raw text printed, before anything is indexed.
  ASSERT_TRUE(bar.is_array()) << menu_bar_of(main_);
  ASSERT_EQ(bar.size(), 1u);
  EXPECT_EQ(bar[0].value("type", ""), "popup");
  EXPECT_EQ(bar[0].value("text", ""), "Help");
  EXPECT_TRUE(bar[0].value("enabled", false));

  const json& items = bar[0]["items"];
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"string", "About Corvel"},
      {"string", "About Corvel (full page)"},
      {"separator", ""},
      {"string", "Corvel Website"},
  };
  // The count has to be right before the loop: indexing a constant JSON array past its end is
  // undefined.
  ASSERT_EQ(items.size(), expected.size()) << items.dump();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(items[i].value("type", ""), expected[i].first) << i;
    // A separator has neither a text nor an enabled state worth comparing, so its type is all that
    // is looked at.
    if (expected[i].first == "separator") continue;
    // Shown as written: no access key (&) and no accelerator (a tab and its keys).
    EXPECT_EQ(items[i].value("text", ""), expected[i].second) << i;
    EXPECT_TRUE(items[i].value("enabled", false)) << i;
  }
}

TEST_F(RunningProgram, TheCustomItemsNavigateThroughTheirScripts) {
  // Waiting for the first load's patch fixes the positions: entry 0 is the patch, and the two
  // commands below add entries 1 and 2. Without the wait a command's script could come before the
  // patch.
  ASSERT_TRUE(eventually([&] { return scripts().size() == 1; })) << "the page was not patched";
  // The low word is the command number and the high word 0 marks a menu item. Posted messages keep
  // their order, so the About page's script is recorded before the website's.
  PostMessageW(main_, WM_COMMAND, MAKEWPARAM(command_of("About Corvel (full page)"), 0), 0);
  PostMessageW(main_, WM_COMMAND, MAKEWPARAM(command_of("Corvel Website"), 0), 0);
  ASSERT_TRUE(eventually([&] { return scripts().size() == 3; })) << scripts().size();
  EXPECT_EQ(scripts()[1], corvel::about_page_script);
  EXPECT_EQ(scripts()[2], corvel::website_script());
}

TEST_F(RunningProgram, TheAboutBoxShowsTheAboutTextOwnedByTheWindowWithoutStoppingIt) {
  PostMessageW(main_, WM_COMMAND, MAKEWPARAM(command_of("About Corvel"), 0), 0);
  HWND about = program_->window(L"About Corvel");
  ASSERT_NE(about, nullptr) << "no About box";
  // The owner ties the box to the main window: Windows keeps an owned window above its owner and
  // destroys it together with the owner.
  EXPECT_EQ(GetWindow(about, GW_OWNER), main_);

  // Built by the same functions the program uses, so the test holds the box to that text without
  // repeating its wording. It is searched for among all child windows, because it does not matter
  // which control shows it.
  const std::string expected = shell::about_text(corvel::about_metadata());
  std::vector<std::string> texts;
  std::vector<std::wstring> buttons;
  for (HWND child : child_windows(about)) {
    texts.push_back(narrow(window_text(child)));
    if (class_name(child) == L"Button") buttons.push_back(window_text(child));
  }
  EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end())
      << "expected:\n"
      << expected << "shown:\n"
      << testing::PrintToString(texts);
  EXPECT_EQ(buttons, std::vector<std::wstring>{L"OK"});

  // The box has a thread of its own: the window keeps answering its menu meanwhile.
  PostMessageW(main_, WM_COMMAND, MAKEWPARAM(command_of("About Corvel (full page)"), 0), 0);
  // Searches the list instead of a fixed position: this test did not wait for the first load's
  // patch, so either script may come first.
  EXPECT_TRUE(eventually([&] {
    auto all = scripts();
    return std::find(all.begin(), all.end(), corvel::about_page_script) != all.end();
  }));

  PostMessageW(about, WM_CLOSE, 0, 0);
  EXPECT_TRUE(eventually([&] { return !IsWindow(about); }));
  EXPECT_TRUE(IsWindowVisible(main_));
}

TEST_F(RunningProgram, ClosingTheWindowEndsTheProgramWithZero) {
  PostMessageW(main_, WM_CLOSE, 0, 0);
  EXPECT_EQ(program_->wait(), 0u);
  EXPECT_EQ(program_->error_output(), "");
  // The webview went with the window, and no handler of ours was left with the runtime.
  auto closed = record_entries("close");
  ASSERT_EQ(closed.size(), 1u);
  for (const auto& [event, handlers] : closed[0]["handlers"].items()) {
    EXPECT_EQ(handlers, 0) << event;
  }
}

TEST_F(RunningProgram, ClosingWithCompletionsStillPendingEndsCleanly) {
  // Each menu command's script completes later, from the loop; the window goes first.
  const UINT about_page = command_of("About Corvel (full page)");
  // Messages posted to one thread are handled in order, so all twenty commands are taken before
  // WM_CLOSE. Completions that have not run by then belong to a window that is going away, and
  // they must not crash the program or make it report an error.
  for (int i = 0; i < 20; ++i) {
    PostMessageW(main_, WM_COMMAND, MAKEWPARAM(about_page, 0), 0);
  }
  PostMessageW(main_, WM_CLOSE, 0, 0);
  EXPECT_EQ(program_->wait(), 0u);
  EXPECT_EQ(program_->error_output(), "");
}

TEST_F(RunningProgram, AQuitMessageEndsTheProgramWithZero) {
  // WM_QUIT belongs to a thread's queue and not to a window, hence the lookup of the thread that
  // owns the main window. Its first parameter, 0 here, is the exit code, and no WM_CLOSE is
  // involved.
  DWORD thread = GetWindowThreadProcessId(main_, nullptr);
  PostThreadMessageW(thread, WM_QUIT, 0, 0);
  EXPECT_EQ(program_->wait(), 0u);
}

TEST_F(RunningProgram, TheWebviewGetsTheProfileArgumentsAndSettingsAndLoadsTheApp) {
  // The script is the last entry of the sequence compared at the end of this test, so once it is
  // there the start-up record is complete.
  ASSERT_TRUE(eventually([&] { return !record_entries("script").empty(); }));
  auto environment = record_entries("environment");
  ASSERT_EQ(environment.size(), 1u);
  EXPECT_EQ(widen(environment[0].value("user_data_folder", "")), profile_folder().wstring());
  EXPECT_TRUE(std::filesystem::is_directory(profile_folder()));
  // The defaults given to value() are chosen to fail: true where false is expected, -1 where 0 is.
  // A field missing from the record therefore cannot pass for a correct one.
  EXPECT_FALSE(environment[0].value("browser_folder_given", true));
  EXPECT_EQ(environment[0].value("additional_browser_arguments", ""), browser_arguments);
  EXPECT_EQ(environment[0].value("browser_extensions_enabled", true), false);
  EXPECT_EQ(environment[0].value("scroll_bar_style", ""), "default");
  EXPECT_FALSE(environment[0].value("target_compatible_browser_version", "").empty());
  // The process carries the application identifier as its AppUserModelID, as the shortcuts do:
  // the runtime generates none of its own.
  EXPECT_EQ(environment[0].value("app_user_model_id", ""), corvel::product::identifier);
  // The identifier has to be set before the process makes its first window, so the number of
  // windows that existed by then must be 0.
  EXPECT_EQ(environment[0].value("windows_before_app_user_model_id", -1), 0);
  EXPECT_TRUE(record_entries("generated_app_user_model_id").empty());

  // Every setting of the table, through the runtime's settings interfaces.
  std::map<std::string, bool> settings;
  for (const json& entry : record_entries("setting")) {
    settings[entry.value("name", "")] = entry.value("value", false);
  }
  EXPECT_EQ(settings, (std::map<std::string, bool>{{"IsStatusBarEnabled", false},
                                                   {"AreDefaultContextMenusEnabled", true},
                                                   {"IsZoomControlEnabled", false},
                                                   {"IsPinchZoomEnabled", false},
                                                   {"AreDevToolsEnabled", false},
                                                   {"IsScriptEnabled", true},
                                                   {"IsWebMessageEnabled", true},
                                                   {"AreBrowserAcceleratorKeysEnabled", true},
                                                   {"IsGeneralAutofillEnabled", true},
                                                   {"IsSwipeNavigationEnabled", false},
                                                   {"IsNonClientRegionSupportEnabled", true}}));

  // Visible, focused, its own file drops off; then the scripts for every document, one
  // navigation to the web application URL as it is, its two events in the runtime's order, and
  // the navigation patch in the finished page.
  std::vector<std::string> events;
  for (const json& entry : runtime_record()) {
    std::string event = entry.value("event", "");
    // How often these come and where is left out of the comparison. The settings were compared
    // above, and the focus is checked on its own at the end.
    if (event == "setting" || event == "focus" || event == "parent_moved" || event == "bounds") {
      continue;
    }
    if (event == "navigate" || event == "content_loading" || event == "navigation_completed") {
      EXPECT_EQ(entry.value("uri", ""), web_app_url()) << event;
    }
    // The value becomes part of the name, so one list of strings checks the order and the two
    // states together.
    if (event == "visible" || event == "allow_external_drop") {
      event += entry.value("value", false) ? ":yes" : ":no";
    }
    events.push_back(event);
  }
  // An exact sequence, so a second navigation or an extra script would fail too. Both document
  // scripts must be added before the navigation, since a script added this way runs only in
  // documents created after it.
  EXPECT_EQ(events,
            (std::vector<std::string>{"environment", "create_controller", "runtime_drop_target",
                                      "content_window", "allow_external_drop:no", "visible:yes",
                                      "document_script", "document_script", "navigate",
                                      "content_loading", "navigation_completed", "script"}));
  EXPECT_EQ(record_entries("script")[0].value("script", ""), corvel::navigation_patch);
  EXPECT_FALSE(record_entries("focus").empty()) << "the focus never moved into the webview";
}

TEST_F(RunningProgram, TheShellTakesFileDropsInPlaceOfTheWebview) {
  HWND webview = child_of_class(main_, fake_webview2::webview_class);
  ASSERT_NE(webview, nullptr);
  // The fake registers a drop target of its own first. Without that the test would prove little,
  // as the shell would have nothing to take the place of.
  auto runtime_target = record_entries("runtime_drop_target");
  ASSERT_EQ(runtime_target.size(), 1u);
  ASSERT_TRUE(runtime_target[0].value("registered", false));
  // Windows keeps a window's drop target in this property: the shell's is there now, on the
  // webview's window and on the main window alike (each its own, which knows what it replaced).
  const auto held = [](HWND window) {
    // The property can be read from another process, but the value is a pointer in the program's
    // memory: good for comparing and never to be followed here.
    return reinterpret_cast<std::uintptr_t>(GetPropW(window, L"OleDropTargetInterface"));
  };
  EXPECT_NE(held(webview), 0u);
  EXPECT_NE(held(webview), runtime_target[0].value("address", std::uintptr_t{0}));
  EXPECT_NE(held(main_), 0u);
}

TEST_F(RunningProgram, EveryDocumentGetsThePageScriptAndAKeyedBridgeOnlyInTheTopFrame) {
  ASSERT_TRUE(eventually([&] { return !record_entries("script").empty(); }));
  auto scripts = record_entries("document_script");
  ASSERT_EQ(scripts.size(), 2u);
  // The order of the two scripts is fixed: the page script is entry 0 and the call bridge is entry
  // 1.
  EXPECT_NE(scripts[0].value("script", "").find("window.__corvelShell"), std::string::npos);
  const std::string bridge = scripts[1].value("script", "");
  // The key sits in the script's own closure, and frames return before anything else.
  EXPECT_NE(bridge.find("var keyText = \"\\\"<key>\\\"\";"), std::string::npos) << bridge;
  // Should the frame check be missing, find returns npos, the largest value there is, and the
  // comparison fails as it should.
  EXPECT_LT(bridge.find("if (window !== window.top) return;"), bridge.find("var keyText"));
  EXPECT_EQ(bridge.find("window.__corvelTransport"), std::string::npos);
}

TEST_F(RunningProgram, TheWebviewSpeaksTheUserInterfaceLanguage) {
  // CORVEL_EXPECTED_LANGUAGE comes with a run in another locale (see CMakeLists.txt).
  const char* expected = std::getenv("CORVEL_EXPECTED_LANGUAGE");
  auto environment = record_entries("environment");
  ASSERT_EQ(environment.size(), 1u);
  EXPECT_EQ(environment[0].value("language", ""), expected ? expected : "en-US");
}

TEST_F(RunningProgram, ANewWindowRequestOpensNothing) {
  HWND webview = child_of_class(main_, fake_webview2::webview_class);
  ASSERT_NE(webview, nullptr);
  const int before = visible_windows(*program_);
  fake_action(webview, {{"do", "new_window"}, {"uri", "https://example.com/popup"}});

  auto actions = record_entries("action");
  ASSERT_EQ(actions.size(), 1u);
  // The answer is compared as a whole: the request is marked as handled, which keeps the runtime
  // from opening a window by itself, and nothing else is handed back.
  EXPECT_EQ(actions[0]["answer"], json({{"handled", true}}));
  EXPECT_EQ(visible_windows(*program_), before);
}

// --- the call bridge, as the runtime delivers the page's messages ---

class PageCalls : public RunningProgram {
 protected:
  // Goes one step further than the base and waits until the first page has been patched. webview_
  // is looked up once here, so a test that makes the program build a new webview has to look the
  // window up again.
  void SetUp() override {
    RunningProgram::SetUp();
    ASSERT_TRUE(eventually([&] { return !record_entries("script").empty(); }));
    webview_ = child_of_class(main_, fake_webview2::webview_class);
    ASSERT_NE(webview_, nullptr);
  }

  // The messages the shell posted to the page since the last look.
  std::vector<json> posted() {
    // Reads the whole record every time and returns what lies beyond seen_, then moves seen_ to
    // the end. Each message is thus handed out once: a caller that polls must keep what it gets,
    // because the next call will not return it again.
    std::vector<json> messages;
    for (const json& entry : record_entries("post_message")) {
      messages.push_back(json::parse(entry.value("message", ""), nullptr, false));
    }
    std::vector<json> fresh(messages.begin() + static_cast<std::ptrdiff_t>(seen_), messages.end());
    seen_ = messages.size();
    return fresh;
  }

  // The application's document "app" listens for dropped files; its answer is looked at.
  void listen_for_drops() {
    // The reply to the listen call is taken here, so the next posted() shows only what came after
    // it. An ASSERT in a helper leaves only the helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    fake_action(
        webview_,
        {{"do", "page_call"},
         {"source", web_app_url()},
         {"document", "app"},
         {"id", 1},
         {"command", "plugin:event|listen"},
         {"args",
          {{"event", "shell://drag-drop"}, {"target", {{"kind", "Any"}}}, {"handler", 4}}}});
    ASSERT_EQ(posted().size(), 1u);
  }

  void drop_a_file() { fake_action(webview_, {{"do", "drag"}, {"files", {"C:\\jobs\\plan.pdf"}}}); }

  HWND webview_ = nullptr;
  std::size_t seen_ = 0;
};

TEST_F(PageCalls, AreJudgedByTheAddressTheRuntimeReports) {
  // The product's address is written without the slash at its end, while an address reported for
  // the site's root has one.
  const std::string site = std::string(corvel::product::public_site_url) + "/";
  struct Case {
    const char* name;
    json call;
    std::optional<json> answer;  // none: no reply at all
  };
  // Each row changes one thing about the first, which is allowed. The public site holds the key
  // and is told why it is refused. A wrong key, a missing key or a call from a frame gets silence,
  // so such a caller learns nothing from an answer.
  const Case cases[] = {
      {"from the web application, with the key",
       {{"source", web_app_url() + "projects"}, {"command", "plugin:app|name"}},
       json({{"ok", true}, {"value", "Corvel"}})},
      {"from the public site, with the key",
       {{"source", site}, {"command", "plugin:app|name"}},
       json({{"ok", false}, {"error", "Command plugin:app|name not allowed by ACL"}})},
      {"from the web application, with a wrong key",
       {{"source", web_app_url()}, {"command", "plugin:app|name"}, {"key", "wrong"}},
       std::nullopt},
      {"from the web application, without a key",
       {{"source", web_app_url()}, {"command", "plugin:app|name"}, {"key", "none"}},
       std::nullopt},
      {"from a frame of the web application",
       {{"source", web_app_url()}, {"command", "plugin:app|name"}, {"frame", true}},
       std::nullopt},
  };
  int id = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    json action = test.call;
    // The calls take ids 1 to 5 and documents "doc-1" to "doc-5", while the probes use ids from
    // 1001 and the document "probe". A reply can therefore be told apart by either.
    action["do"] = "page_call";
    action["id"] = ++id;
    action["document"] = "doc-" + std::to_string(id);
    fake_action(webview_, action);
    // A later call that is answered shows that everything before it has been handled.
    fake_action(webview_, {{"do", "page_call"},
                           {"source", web_app_url()},
                           {"command", "plugin:app|version"},
                           {"id", 1000 + id},
                           {"document", "probe"}});
    std::vector<json> replies = posted();
    ASSERT_FALSE(replies.empty());
    // The probe's reply must be the last one. With it taken off, what remains belongs to the call
    // under test: nothing where silence is expected, otherwise exactly one reply.
    EXPECT_EQ(replies.back(), json({{"kind", "reply"},
                                    {"document", "probe"},
                                    {"id", 1000 + id},
                                    {"answer", {{"ok", true}, {"value", "0.1.0"}}}}));
    replies.pop_back();
    if (!test.answer) {
      EXPECT_TRUE(replies.empty()) << json(replies).dump();
      continue;
    }
    ASSERT_EQ(replies.size(), 1u);
    // The answer is addressed to the document that called, and only to it.
    EXPECT_EQ(replies[0], json({{"kind", "reply"},
                                {"document", "doc-" + std::to_string(id)},
                                {"id", id},
                                {"answer", *test.answer}}));
  }
}

TEST_F(PageCalls, WhatThePageWritesOfItsOriginCannotLiftACall) {
  // The message claims the web application; the runtime knows it came from elsewhere.
  const std::string message = json({{"key", "00000000000000000000"},
                                    {"origin", web_app_url()},
                                    {"url", web_app_url()},
                                    {"document", "d"},
                                    {"id", 1},
                                    {"command", "plugin:app|name"},
                                    {"args", json::object()}})
                                  .dump();
  fake_action(
      webview_,
      {{"do", "web_message"}, {"source", "https://elsewhere.example/"}, {"message", message}});
  fake_action(webview_, {{"do", "page_call"},
                         {"source", "https://elsewhere.example/"},
                         {"command", "plugin:app|name"},
                         {"id", 2},
                         {"document", "d"}});
  std::vector<json> replies = posted();
  // Two messages went in and one answer comes out. The forged one has no valid key and gets none;
  // the second, sent by the fake with the key, is refused because of the address it came from.
  ASSERT_EQ(replies.size(), 1u) << json(replies).dump();
  EXPECT_EQ(replies[0]["answer"],
            json({{"ok", false}, {"error", "Command plugin:app|name not allowed by ACL"}}));
}

TEST_F(PageCalls, EventsReachOnlyTheDocumentThatListens) {
  const auto call = [&](const std::string& document, int id, const std::string& command,
                        const json& args) {
    fake_action(webview_, {{"do", "page_call"},
                           {"source", web_app_url()},
                           {"document", document},
                           {"id", id},
                           {"command", command},
                           {"args", args}});
  };
  call("listener", 1, "plugin:event|listen",
       {{"event", "corvel://ping"}, {"target", {{"kind", "Any"}}}, {"handler", 7}});
  call("other", 1, "plugin:app|name", json::object());  // a document that listens to nothing
  // Sent by "other", which has no listener. The event must go to "listener" with the handler
  // number 7 given at registration, and not back to the document that emitted it.
  call("other", 2, "plugin:event|emit", {{"event", "corvel://ping"}, {"payload", {{"n", 1}}}});

  std::vector<json> events;
  // The replies to the three calls are in the same list, so the events are picked out by their
  // kind.
  for (const json& message : posted()) {
    if (message.value("kind", "") == "event") events.push_back(message);
  }
  ASSERT_EQ(events.size(), 1u) << json(events).dump();
  EXPECT_EQ(events[0].value("document", ""), "listener");
  EXPECT_EQ(events[0].value("handler", 0), 7);
  EXPECT_EQ(events[0].value("event", ""), "corvel://ping");
  EXPECT_EQ(events[0]["payload"], json({{"n", 1}}));
}

TEST_F(PageCalls, APageMenuReplacesTheHelpMenuUntilItsDocumentGoes) {
  int id = 0;
  // Calls from the document "page" of the web application; gives the answer.
  const auto call = [&](const std::string& command, const json& args) -> json {
    fake_action(webview_, {{"do", "page_call"},
                           {"source", web_app_url()},
                           {"document", "page"},
                           {"id", ++id},
                           {"command", command},
                           {"args", args}});
    for (const json& message : posted()) {
      if (message.value("kind", "") == "reply" && message.value("id", 0) == id) {
        return message["answer"];
      }
    }
    ADD_FAILURE() << command << " got no answer";
    return json();
  };
  // The document has to listen before an item is picked, otherwise the pick further down would
  // have nobody to go to.
  ASSERT_EQ(call("plugin:event|listen",
                 {{"event", "shell://menu-event"}, {"target", {{"kind", "Any"}}}, {"handler", 3}})
                .value("ok", false),
            true);
  // One opaque red pixel: an image of 1 x 1 needs 1 * 1 * 4 = 4 bytes. The answer's value is the
  // number under which the shell keeps the image, used below to ask for its size and as a menu
  // item's icon.
  const json icon =
      call("plugin:image|new", {{"rgba", {255, 0, 0, 255}}, {"width", 1}, {"height", 1}});
  ASSERT_TRUE(icon.value("ok", false)) << icon.dump();
  EXPECT_EQ(call("plugin:image|size", {{"rid", icon["value"]}})["value"],
            json({{"width", 1}, {"height", 1}}));
  // One "File" menu with four items, one for each thing checked below: a key, a check mark, a
  // picture and a disabled state. The answer's rid names the new menu; it does not appear in the
  // window until it is installed.
  const json menu = call(
      "plugin:menu|new",
      {{"kind", "Menu"},
       {"options",
        {{"items",
          {{{"kind", "Submenu"},
            {"text", "File"},
            {"items",
             {{{"kind", "MenuItem"},
               {"id", "save"},
               {"text", "Save"},
               {"accelerator", "CmdOrCtrl+S"}},
              {{"kind", "Check"}, {"id", "grid"}, {"text", "Grid"}, {"checked", true}},
              {{"kind", "Icon"}, {"id", "pic"}, {"text", "Picture"}, {"icon", icon["value"]}},
              {{"kind", "MenuItem"}, {"id", "off"}, {"text", "Off"}, {"enabled", false}}}}}}}}}});
  ASSERT_TRUE(menu.value("ok", false)) << menu.dump();
  const json rid = menu["value"]["rid"];
  const json installed = call("plugin:menu|set_as_window_menu", {{"rid", rid}});
  ASSERT_TRUE(installed.value("ok", false)) << installed.dump();

  json bar = json::parse(menu_bar_of(main_), nullptr, false);
  ASSERT_EQ(bar.size(), 1u) << bar.dump();
  EXPECT_EQ(bar[0].value("text", ""), "File");
  const json& items = bar[0]["items"];
  ASSERT_EQ(items.size(), 4u) << items.dump();
  // "CmdOrCtrl+S" becomes "Ctrl+S" on Windows. The tab before it makes the menu draw the keys in a
  // column of their own.
  EXPECT_EQ(items[0].value("text", ""), "Save\tCtrl+S");
  EXPECT_EQ(items[1].value("text", ""), "Grid");
  EXPECT_TRUE(items[1].value("checked", false));
  EXPECT_TRUE(items[2].value("bitmap", false));
  // The default is true, so an entry without this field fails instead of passing for a disabled
  // item.
  EXPECT_FALSE(items[3].value("enabled", true));

  // A pick reaches the listening document with the page's own id.
  PostMessageW(main_, WM_COMMAND, MAKEWPARAM(command_of("Save\tCtrl+S"), 0), 0);
  // Kept outside the polling function, because posted() returns each message once and a later
  // round would no longer see the event.
  std::vector<json> events;
  ASSERT_TRUE(eventually([&] {
    for (const json& message : posted()) {
      if (message.value("kind", "") == "event") events.push_back(message);
    }
    return !events.empty();
  }));
  EXPECT_EQ(events[0].value("document", ""), "page");
  EXPECT_EQ(events[0].value("event", ""), "shell://menu-event");
  // The payload is the id that the page chose and not the number in WM_COMMAND, which is a matter
  // between the window and its menu.
  EXPECT_EQ(events[0]["payload"], json({{"id", "save"}}));

  // Clicking the check item turns its mark, in the shell and on screen.
  PostMessageW(main_, WM_COMMAND, MAKEWPARAM(command_of("Grid"), 0), 0);
  json grid;
  // Reads the real menu again in every round, since the command is handled some time after it was
  // posted. A missing field counts as still checked and keeps the wait going.
  ASSERT_TRUE(eventually([&] {
    grid = json::parse(menu_bar_of(main_), nullptr, false)[0]["items"][1];
    return !grid.value("checked", true);
  })) << grid.dump();

  // The document goes: the Help menu is back.
  fake_action(webview_, {{"do", "page_navigates"}, {"uri", web_app_url() + "elsewhere"}});
  ASSERT_TRUE(eventually([&] {
    json now = json::parse(menu_bar_of(main_), nullptr, false);
    return now.size() == 1 && now[0].value("text", "") == "Help";
  })) << menu_bar_of(main_);
}

// --- a process behind the webview ends ---

class Recovery : public PageCalls {
 protected:
  std::size_t count(const std::string& event) { return record_entries(event).size(); }

  // A call from the web application through the current webview is answered.
  void bridge_answers(int id) {
    HWND webview = child_of_class(main_, fake_webview2::webview_class);
    ASSERT_NE(webview, nullptr);
    fake_action(webview, {{"do", "page_call"},
                          {"source", web_app_url()},
                          {"command", "plugin:app|name"},
                          {"id", id},
                          {"document", "after"}});
    std::vector<json> replies = posted();
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.back()["answer"], json({{"ok", true}, {"value", "Corvel"}}));
    EXPECT_EQ(replies.back().value("id", 0), id);
  }

  void crash_twice(const std::string& kind);
};

TEST_F(Recovery, AnEndedPageProcessLoadsTheAppAgainInTheSameWebview) {
  fake_action(webview_, {{"do", "process_failed"}, {"kind", "content"}});
  // The second script is the patch of the second load, so the page has been loaded again by the
  // time the counts are compared.
  ASSERT_TRUE(eventually([&] { return count("script") == 2; })) << "no second load";
  auto navigations = record_entries("navigate");
  ASSERT_EQ(navigations.size(), 2u);
  EXPECT_EQ(navigations[1].value("uri", ""), web_app_url());
  // One environment and the same window handle show that the webview was kept. Compare the test
  // below, where the browser process ends and both are made again.
  EXPECT_EQ(count("environment"), 1u);
  EXPECT_EQ(child_of_class(main_, fake_webview2::webview_class), webview_);
  bridge_answers(5);
}

TEST_F(Recovery, AnEndedBrowserMakesTheEnvironmentAndTheWebviewAnew) {
  fake_action(webview_, {{"do", "process_failed"}, {"kind", "browser"}});
  ASSERT_TRUE(eventually([&] { return count("script") == 2; })) << "no load in a new webview";
  EXPECT_TRUE(eventually([&] { return count("browser_process_exited") == 1; }));
  // Everything is there twice: two environments, two navigations, and two document scripts for
  // each of the two webviews, which makes four.
  EXPECT_EQ(count("environment"), 2u);
  EXPECT_EQ(count("document_script"), 4u) << "the new webview's documents get both scripts";
  auto navigations = record_entries("navigate");
  ASSERT_EQ(navigations.size(), 2u);
  EXPECT_EQ(navigations[1].value("uri", ""), web_app_url());
  HWND fresh = child_of_class(main_, fake_webview2::webview_class);
  ASSERT_NE(fresh, nullptr);
  // A different handle proves that the old webview was not reused. The new one must take over the
  // old one's place, so its size is compared with the client area next.
  EXPECT_NE(fresh, webview_);
  RECT filled = window_rect(fresh);
  RECT area = client_on_screen(main_);
  EXPECT_TRUE(EqualRect(&filled, &area));
  bridge_answers(6);
  // The menu goes on working, in the new webview.
  PostMessageW(main_, WM_COMMAND, MAKEWPARAM(command_of("About Corvel (full page)"), 0), 0);
  EXPECT_TRUE(eventually([&] { return scripts().back() == corvel::about_page_script; }));
}

// A process behind the page ends twice in a row: the crash page shows, nothing loads the app by
// itself, and the page's Reload does.
void Recovery::crash_twice(const std::string& kind) {
  fake_action(webview_, {{"do", "process_failed"}, {"kind", kind}});
  ASSERT_TRUE(eventually([&] { return count("script") == 2; }));
  // The webview is looked up again for the second failure: after a browser failure the first
  // recovery has made a new one, and webview_ names a window that is gone.
  fake_action(child_of_class(main_, fake_webview2::webview_class),
              {{"do", "process_failed"}, {"kind", kind}});
  ASSERT_TRUE(eventually([&] { return count("navigate_to_string") == 1; })) << "no crash page";
  const std::string html = record_entries("navigate_to_string")[0].value("html", "");
  EXPECT_NE(html.find("<h1>Corvel stopped unexpectedly</h1>"), std::string::npos) << html;
  EXPECT_NE(html.find(">Reload</button>"), std::string::npos) << html;
  // The two navigations are the first load and the one automatic reload. A third would mean that
  // the program keeps reloading an application that keeps crashing.
  EXPECT_EQ(count("navigate"), 2u) << "the app was loaded again by itself";

  // Presses the button in the crash page. The fake records this load as "retry", apart from the
  // navigations that the shell starts, and the bridge has to work again after it.
  fake_action(child_of_class(main_, fake_webview2::webview_class), {{"do", "click_retry"}});
  auto retried = record_entries("retry");
  ASSERT_EQ(retried.size(), 1u);
  EXPECT_EQ(retried[0].value("uri", ""), web_app_url());
  bridge_answers(7);
}

TEST_F(Recovery, ThePageProcessEndingTwiceSoonShowsTheCrashPage) { crash_twice("content"); }

TEST_F(Recovery, TheBrowserEndingTwiceSoonShowsTheCrashPage) { crash_twice("browser"); }

// --- loads that fail ---

TEST_F(RunningProgram, ANetworkFailureShowsTheErrorPageAndTryAgainLoadsTheAppAgain) {
  ASSERT_TRUE(eventually([&] { return record_entries("script").size() == 1; }));
  HWND webview = child_of_class(main_, fake_webview2::webview_class);
  ASSERT_NE(webview, nullptr);
  // Arms a failure for the next navigation only, so it must come before the navigation below, and
  // the retry later on succeeds without further steps.
  fake_action(webview, {{"do", "fail_next_navigation"},
                        {"status", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT}});
  fake_action(webview, {{"do", "page_navigates"}, {"uri", web_app_url() + "jobs"}});

  // The failed load still finishes (and is patched); then the error page shows, and is patched
  // too once it has loaded.
  ASSERT_TRUE(eventually([&] { return record_entries("script").size() == 3; }));
  auto shown = record_entries("navigate_to_string");
  ASSERT_EQ(shown.size(), 1u);
  const std::string html = shown[0].value("html", "");
  EXPECT_NE(html.find(">Try again</button>"), std::string::npos) << html;
  // The button leads to the application's start address and not to the page under "jobs" that
  // failed.
  EXPECT_NE(html.find("data-address=\"" + web_app_url() + "\""), std::string::npos) << html;
  // It names the server that failed and says what happened.
  const std::string server = web_app_url().substr(8, web_app_url().size() - 9);  // host:port
  EXPECT_NE(html.find("<strong>" + server + "</strong>"), std::string::npos) << html;
  EXPECT_NE(html.find("The connection to the server failed."), std::string::npos) << html;

  fake_action(webview, {{"do", "click_retry"}});
  // The fourth script shows that the retried load has finished. The count of error pages is
  // compared after that, so a second one from this load would be noticed.
  ASSERT_TRUE(eventually([&] { return record_entries("script").size() == 4; }));
  auto retried = record_entries("retry");
  ASSERT_EQ(retried.size(), 1u);
  EXPECT_EQ(retried[0].value("uri", ""), web_app_url());
  EXPECT_EQ(record_entries("navigate_to_string").size(), 1u) << "the app loaded this time";
}

TEST_F(RunningProgram, OnlyNetworkNameAndCertificateFailuresGetTheErrorPage) {
  struct Case {
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    bool error_page;
    int http_status = 0;  // the server's answer, when it is an error of its own
  };
  // The first three rows are failures in which no page could be fetched. In the others the load
  // was cancelled, the server asks for credentials, or it sent an answer of its own, here 404, and
  // the shell must not cover it.
  const Case cases[] = {
      {COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, true},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, true},
      {COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, true},
      {COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, false},  // window.stop()
      {COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED, false},
      {COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, false, 404},
  };
  ASSERT_TRUE(eventually([&] { return record_entries("script").size() == 1; }));
  HWND webview = child_of_class(main_, fake_webview2::webview_class);
  std::size_t pages = 0;
  // Starts at 1 for the first load. Each row adds the patch of its failed load, and another for
  // the error page where there is one, so the totals are 3, 5, 7, 8, 9 and 10, and the error pages
  // 1, 2, 3, 3, 3 and 3.
  std::size_t scripts = 1;
  for (const Case& test : cases) {
    SCOPED_TRACE(static_cast<int>(test.status));
    fake_action(webview, {{"do", "fail_next_navigation"},
                          {"status", test.status},
                          {"http_status", test.http_status}});
    fake_action(webview, {{"do", "page_navigates"}, {"uri", web_app_url() + "x"}});
    pages += test.error_page ? 1 : 0;
    scripts += test.error_page ? 2 : 1;
    // Also keeps the rows apart: the next one starts only when the loads of this one, the error
    // page included, are done.
    ASSERT_TRUE(eventually([&] { return record_entries("script").size() == scripts; }));
    EXPECT_EQ(record_entries("navigate_to_string").size(), pages);
  }
}

// --- the runtime's documented behaviour ---

TEST_F(RunningProgram, ANavigationThatBecomesADownloadKeepsTheApplication) {
  ASSERT_TRUE(eventually([&] { return record_entries("script").size() == 1; }));
  HWND webview = child_of_class(main_, fake_webview2::webview_class);
  ASSERT_NE(webview, nullptr);
  fake_action(webview, {{"do", "page_downloads"}, {"uri", web_app_url() + "export.pdf"}});
  // The download's navigation ends (and is patched like any other); nothing replaces the app.
  ASSERT_TRUE(eventually([&] { return record_entries("script").size() == 2; }));
  EXPECT_EQ(record_entries("navigate_to_string").size(), 0u) << "the error page replaced the app";
  // The webview's title still has the application's address, so the page shown is the one from
  // before the download.
  EXPECT_EQ(narrow(window_text(webview)), "Fake webview: " + web_app_url());
  // A real failure still gets the error page.
  fake_action(webview, {{"do", "fail_next_navigation"},
                        {"status", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED}});
  fake_action(webview, {{"do", "page_navigates"}, {"uri", web_app_url() + "jobs"}});
  EXPECT_TRUE(eventually([&] { return record_entries("navigate_to_string").size() == 1; }));
}

TEST_F(RunningProgram, TheWebviewIsHiddenWhileTheWindowIsMinimisedAndKeepsItsSize) {
  ASSERT_TRUE(eventually([&] { return record_entries("script").size() == 1; }));
  // The whole history of the webview's visibility, so that a needless hide and show in between
  // would be noticed as well.
  const auto shown = [&] {
    std::vector<bool> values;
    for (const json& entry : record_entries("visible"))
      values.push_back(entry.value("value", true));
    return values;
  };
  // The sizes given to the webview, in order. -1 stands for a missing field and can never equal a
  // real size.
  const auto sizes = [&] {
    std::vector<std::pair<int, int>> given;
    for (const json& entry : record_entries("bounds")) {
      given.emplace_back(entry.value("width", -1), entry.value("height", -1));
    }
    return given;
  };
  ASSERT_EQ(shown(), std::vector<bool>{true});
  ASSERT_FALSE(sizes().empty());
  const std::pair<int, int> before = sizes().back();
  EXPECT_EQ(before, std::make_pair(1280, 820));
  ShowWindow(main_, SW_MINIMIZE);
  // The histories grow from {true} to {true, false} and then {true, false, true}. Waiting for the
  // exact list means that minimising has been dealt with before the window is restored.
  EXPECT_TRUE(eventually([&] { return shown() == std::vector<bool>{true, false}; }));
  ShowWindow(main_, SW_RESTORE);
  EXPECT_TRUE(eventually([&] { return shown() == std::vector<bool>{true, false, true}; }));
  // The page never saw an empty view, and has its former size again.
  EXPECT_EQ(sizes().back(), before);
  EXPECT_EQ(violations(), std::vector<std::string>{});
}

TEST_F(RunningProgram, KeysTheWindowTakesFromTheWebviewAreAnsweredAtOnceAndActedOnLater) {
  ASSERT_TRUE(eventually([&] { return record_entries("script").size() == 1; }));
  HWND webview = child_of_class(main_, fake_webview2::webview_class);
  ASSERT_NE(webview, nullptr);
  DWORD thread = GetWindowThreadProcessId(main_, nullptr);
  const auto in_menu = [&] {
    // Reads the state of the program's thread from outside. cbSize must be set first, or the call
    // fails and the menu would seem closed.
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    return GetGUIThreadInfo(thread, &info) && (info.flags & GUI_INMENUMODE) != 0;
  };
  // Bit 29 of a key message's second parameter says that Alt was held. It turns F4 or the space
  // bar into Alt+F4 or Alt+Space.
  const LPARAM alt = LPARAM{1} << 29;
  struct Press {
    const char* name;
    std::vector<std::pair<UINT, WPARAM>> keys;
    LPARAM lparam;
  };
  const Press presses[] = {
      {"Alt+Space opens the system menu",
       {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, VK_SPACE}},
       alt},
      {"F10 enters the menu bar", {{WM_SYSKEYDOWN, VK_F10}}, 0},
      {"a lone Alt enters the menu bar", {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYUP, VK_MENU}}, alt},
  };
  for (const Press& press : presses) {
    SCOPED_TRACE(press.name);
    // Sent and not posted, so the call returns only when the key has been answered. Opening a menu
    // runs a message loop of its own; if that happened inside the key's handler, the runtime would
    // be kept waiting for as long as the menu is open.
    for (const auto& [message, key] : press.keys) SendMessageW(webview, message, key, press.lparam);
    EXPECT_TRUE(eventually([&] { return in_menu(); }, 5s));
    // One Escape may close just one level, such as the open system menu, and leave the menu bar
    // active, so up to three are sent with a pause of up to a second after each.
    for (int i = 0; i < 3 && in_menu(); ++i) {
      PostMessageW(main_, WM_KEYDOWN, VK_ESCAPE, 0);
      eventually([&] { return !in_menu(); }, 1s);
    }
    // The next row checks that its keys enter a menu, which means something only when none is open
    // before it.
    ASSERT_FALSE(in_menu());
  }
  EXPECT_EQ(violations(), std::vector<std::string>{});
  // Comes last because it ends the program. The rules are compared before it, while the other keys
  // are what the record is about.
  SendMessageW(webview, WM_SYSKEYDOWN, VK_F4, alt);
  EXPECT_EQ(program_->wait(), 0u) << "Alt+F4 did not close the window";
}

TEST_F(RunningProgram, InPageDragsGoToTheWebviewAndFilesFromOutsideToTheShell) {
  ASSERT_TRUE(eventually([&] { return record_entries("script").size() == 1; }));
  HWND webview = child_of_class(main_, fake_webview2::webview_class);
  ASSERT_NE(webview, nullptr);
  // A drag of text stands for one that began in the page and has to reach the runtime's own
  // target. The second drag carries a file, so the count of drops the runtime took must stay at 1.
  fake_action(webview, {{"do", "drag"}, {"text", "a line of text"}});
  EXPECT_EQ(record_entries("runtime_took_a_drop").size(), 1u) << "the page lost its own drag";
  fake_action(webview, {{"do", "drag"}, {"files", {"C:\\jobs\\plan.pdf"}}});
  EXPECT_EQ(record_entries("runtime_took_a_drop").size(), 1u) << "the page took a file";
  const auto actions = record_entries("action");
  ASSERT_EQ(actions.size(), 2u);
  // Entry 1 is the file drag. The copy effect is the shell's acceptance, which the source of the
  // drag sees as well.
  EXPECT_EQ(actions[1]["answer"].value("effect", 0), DROPEFFECT_COPY);
}

TEST_F(RunningProgram, FileDropsLeaveTheWindowsOfTheBrowserProcessAlone) {
  ASSERT_TRUE(eventually([&] { return record_entries("script").size() == 1; }));
  HWND webview = child_of_class(main_, fake_webview2::webview_class);
  ASSERT_NE(webview, nullptr);
  const auto content_windows = record_entries("content_window");
  ASSERT_EQ(content_windows.size(), 1u) << "the fake's browser process made no window";
  ASSERT_TRUE(content_windows[0].value("registered", false));
  HWND content = child_of_class(webview, L"CorvelFakeContent");
  ASSERT_NE(content, nullptr);
  DWORD owner = 0;
  GetWindowThreadProcessId(content, &owner);
  // Everything below depends on this: the content window must belong to another process, as its
  // pages do in the real runtime. Otherwise leaving it alone would prove nothing.
  ASSERT_NE(owner, program_->id()) << "the content window is the program's own";
  const auto held = [&] {
    return reinterpret_cast<std::uintptr_t>(GetPropW(content, L"OleDropTargetInterface"));
  };
  // The address of the target that the browser process registered, as recorded when its window was
  // made. It is compared with the one the window holds later.
  const auto browser_target = content_windows[0].value("drop_target", std::uintptr_t{0});

  // Taken at creation and again with every document: the content window keeps its own target.
  fake_action(webview, {{"do", "page_navigates"}, {"uri", web_app_url() + "projects"}});
  // The second completed navigation is the moment to look, since the shell goes over the webview's
  // windows again when a new document arrives.
  ASSERT_TRUE(eventually([&] { return record_entries("navigation_completed").size() == 2; }));
  EXPECT_EQ(held(), browser_target);
  // Files from outside still reach the shell, and the page's own drags the runtime's target.
  fake_action(webview, {{"do", "drag"}, {"files", {"C:\\jobs\\plan.pdf"}}});
  fake_action(webview, {{"do", "drag"}, {"text", "a line of text"}});
  const auto actions = record_entries("action");
  // The navigation is action 0, the file drag action 1 and the text drag action 2.
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[1]["answer"].value("effect", 0), DROPEFFECT_COPY);
  EXPECT_EQ(record_entries("runtime_took_a_drop").size(), 1u);
  // Both drags were handled in the program's own process; none of them went to the target of the
  // browser process.
  EXPECT_TRUE(record_entries("content_process_drag").empty());
  PostMessageW(main_, WM_CLOSE, 0, 0);
  EXPECT_EQ(program_->wait(), 0u);
  EXPECT_EQ(program_->error_output(), "");
}

TEST_F(ProgramTest, ASmallScreenGetsAWindowWithinItsWorkArea) {
  // At 200 % the window's 1280 x 820 and its minimum of 900 x 600 are more than the screen holds.
  runtime_.install(runtime_places()[0]);
  RegistryValue pixels(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels");
  // 192 DPI is a scale of 200 %, so the window would be 2560 x 1640 pixels and its minimum 1800 x
  // 1200. It must be set before the program starts.
  pixels.set(192ul);
  Program program;
  HWND main = program.window(L"Corvel");
  ASSERT_NE(main, nullptr);
  RECT work = work_area_of(main);
  RECT frame = window_rect(main);
  EXPECT_GE(frame.left, work.left);
  EXPECT_GE(frame.top, work.top);
  EXPECT_LE(frame.right, work.right);
  EXPECT_LE(frame.bottom, work.bottom);
  // Its minimum leaves it within the work area too.
  SetWindowPos(main, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Width and height are limited each on their own. The width keeps its full minimum of 900 * 2 =
  // 1800 pixels, while the height is only required to stay within the work area.
  frame = window_rect(main);
  EXPECT_LE(width(frame), width(work));
  EXPECT_LE(height(frame), height(work));
  EXPECT_EQ(width(client_rect(main)), 1800);  // 900 logical pixels still fit across
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.wait(), 0u);
}

TEST_F(ProgramTest, ARuntimeThatNeverAnswersStopsStartUpWithItsOwnReason) {
  runtime_.install(runtime_places()[0]);
  // The fake takes the request for the webview and never answers it. The limit of 2000 ms keeps
  // the test short and appears in the message as "2 s".
  FakeBehaviour held(json{{"controller", "hold"}, {"creation_limit_ms", 2000}});
  Program program;
  // Installed, so not "missing": no dialog says it could not be found.
  EXPECT_EQ(program.wait(), 101u);
  // An exact comparison: the line says that the runtime is installed and names the step that was
  // waiting, so it cannot be taken for the missing-runtime line.
  EXPECT_EQ(program.error_output(),
            "Failed to setup app: the webview runtime is installed but did not answer in 2 s "
            "while creating the webview\n");
}

TEST_F(ProgramTest, EachDocumentedCreationErrorHasALineOfItsOwn) {
  runtime_.install(runtime_places()[0]);
  const std::string failed =
      "Failed to setup app: the webview runtime failed creating the "
      "webview environment: ";
  struct Case {
    const char* error;
    std::string starts;
    bool dialog;  // only for a runtime that is gone
  };
  // In each row the fake fails the creation of the environment with one error, and the line must
  // name its cause. Only the last row means that no runtime is there any more, so it alone brings
  // up the dialog, although a runtime was registered at the start.
  const Case cases[] = {
      {"invalid_state",
       failed + "the profile folder is in use by a webview runtime started with other options",
       false},
      {"access_denied", failed + "the webview runtime was denied access to the profile folder",
       false},
      {"disk_full", failed + "the disk of the profile folder is full", false},
      {"file_exists", failed + "the webview runtime found a file where its profile data belongs",
       false},
      {"product_uninstalled",
       "Failed to setup app: Could not find the webview runtime, make sure it is installed: it "
       "was uninstalled while creating the webview environment",
       true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.error);
    FakeBehaviour failing(json{{"environment", test.error}});
    Program program;
    if (test.dialog) {
      HWND dialog = program.window(L"Error");
      ASSERT_NE(dialog, nullptr) << "no missing-runtime dialog";
      // The program waits for its dialog to be closed, so without this message the wait below
      // could not succeed for this row.
      PostMessageW(dialog, WM_CLOSE, 0, 0);
    }
    EXPECT_EQ(program.wait(), 101u);
    const std::string output = program.error_output();
    // Only the start is fixed, as the rest may hold the system's words and the error code. The
    // count of line ends then makes sure that the whole report is one line.
    EXPECT_TRUE(output.starts_with(test.starts)) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_EQ(visible_windows(program), 0);
  }
}

TEST_F(ProgramTest, TheWindowShowsAtOnceAndItsWebviewFollows) {
  runtime_.install(runtime_places()[0]);
  // The webview is never made and no limit is given here, so whatever the window shows, it shows
  // without waiting for the runtime.
  FakeBehaviour held(json{{"controller", "hold"}});
  Program program;
  HWND main = program.window(L"Corvel");
  ASSERT_NE(main, nullptr) << "the window waited for its webview";
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_EQ(width(client_rect(main)), 1280);
  EXPECT_EQ(height(client_rect(main)), 820);
  // The runtime has not made the webview: nothing of it is shown yet.
  EXPECT_EQ(record_entries("create_controller").size(), 1u);
  EXPECT_TRUE(record_entries("visible").empty());
  // Closed meanwhile, the program ends as after any close.
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.wait(), 0u);
  EXPECT_EQ(program.error_output(), "");
}

TEST_F(ProgramTest, AnEventOfTheRuntimeDuringCreationReachesTheCore) {
  runtime_.install(runtime_places()[0]);
  // The browser process ends while the document scripts are added.
  FakeBehaviour failing(json{{"process_failed_during_scripts", "browser"}});
  Program program;
  HWND main = program.window(L"Corvel");
  ASSERT_NE(main, nullptr);
  // The core heard of it: the application loads in a webview made anew, in a new environment.
  ASSERT_TRUE(eventually([&] { return record_entries("navigate").size() == 1; }));
  EXPECT_EQ(record_entries("process_failed").size(), 1u);
  EXPECT_EQ(record_entries("environment").size(), 2u);
  EXPECT_EQ(record_entries("document_script").size(), 4u);
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.wait(), 0u);
  EXPECT_EQ(program.error_output(), "");
}

TEST_F(ProgramTest, ARuntimeThatFailsToMakeTheWebviewStopsStartUpWithItsReason) {
  runtime_.install(runtime_places()[0]);
  FakeBehaviour failing(json{{"controller", "fail"}});
  Program program;
  EXPECT_EQ(program.wait(), 101u);
  const std::string line = program.error_output();
  EXPECT_TRUE(
      line.starts_with("Failed to setup app: the webview runtime failed creating the "
                       "webview: "))
      << line;
  // The failure was recorded once, so the program gave up with the reason and did not try again.
  EXPECT_EQ(record_entries("controller_failed").size(), 1u);
}

TEST_F(ProgramTest, ClosingTheWindowWhileItsWebviewIsMadeEndsCleanly) {
  runtime_.install(runtime_places()[0]);
  struct Case {
    const char* name;
    bool after_a_crash;
  };
  // The same close is tried at two moments: while the first webview is being made, and while a
  // replacement is being made after the browser process ended.
  for (const Case& test : {Case{"the first webview", false}, Case{"a webview made again", true}}) {
    SCOPED_TRACE(test.name);
    std::error_code ignored;
    // SetUp runs once for the whole test, so the second round has to clear the profile folder
    // itself.
    std::filesystem::remove_all(profile_folder(), ignored);
    // The delay of 1.5 seconds leaves time for the close to arrive after the request for the
    // webview and before its answer.
    FakeBehaviour late(json{{"controller_delay_ms", 1500}});
    Program program;
    HWND main = nullptr;
    ASSERT_TRUE(eventually([&] { return (main = shell_window_of(program)) != nullptr; }));
    if (test.after_a_crash) {
      ASSERT_TRUE(eventually([&] { return record_entries("script").size() == 1; }));
      fake_action(child_of_class(main, fake_webview2::webview_class),
                  {{"do", "process_failed"}, {"kind", "browser"}});
      // The second request shows that the recovery has begun. Closing earlier would test an
      // ordinary close.
      ASSERT_TRUE(eventually([&] { return record_entries("create_controller").size() == 2; }));
    } else {
      ASSERT_TRUE(eventually([&] { return record_entries("create_controller").size() == 1; }));
    }
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.wait(), 0u);
    EXPECT_EQ(program.error_output(), "");
  }
}

TEST_F(PageCalls, NothingTheShellSendsReachesASiteShownInTheApplicationsPlace) {
  ASSERT_NO_FATAL_FAILURE(listen_for_drops());
  // First a drop while the application is shown, as a control: it is delivered, so the silence
  // after the navigation cannot come from a listener that never worked.
  drop_a_file();
  std::vector<json> delivered = posted();
  ASSERT_EQ(delivered.size(), 1u) << json(delivered).dump();
  EXPECT_EQ(delivered[0].value("document", ""), "app");
  EXPECT_EQ(delivered[0].value("event", ""), "shell://drag-drop");

  // The user follows a link to another site: every later drop is dropped, not posted there.
  const std::string site = std::string(corvel::product::public_site_url) + "/";
  fake_action(webview_, {{"do", "page_navigates"}, {"uri", site}});
  // The last load must be the other site's. A drop made before that could still rightly go to the
  // application's document.
  ASSERT_TRUE(eventually([&] {
    auto loads = record_entries("content_loading");
    return !loads.empty() && loads.back().value("uri", "") == site;
  }));
  drop_a_file();
  // Looks through the whole record and not only the messages since the last look, then the check
  // below makes sure that nothing new was posted anywhere.
  for (const json& entry : record_entries("post_message")) {
    EXPECT_NE(entry.value("document", ""), site) << entry.dump();
  }
  EXPECT_TRUE(posted().empty());
}

// The runtime can name another document as the current one before it reports any load (its
// Source changes at the commit): what the shell sends is judged against the document shown at
// that moment, so the other site gets nothing, and the application's document, back again, gets
// what is meant for it.
TEST_F(PageCalls, WhatTheShellSendsFollowsTheDocumentTheRuntimeShowsNow) {
  ASSERT_NO_FATAL_FAILURE(listen_for_drops());
  // Changes the address that the runtime gives for the current document without a navigation or a
  // loading event. The message itself is empty, without key or command, so it gets no reply that
  // could be mistaken for a delivery.
  const auto shown_now = [&](const std::string& source) {
    fake_action(webview_, {{"do", "web_message"}, {"source", source}, {"message", "{}"}});
  };
  const std::string site = std::string(corvel::product::public_site_url) + "/";
  shown_now(site);
  drop_a_file();
  EXPECT_TRUE(posted().empty());
  shown_now(web_app_url());
  drop_a_file();
  const std::vector<json> delivered = posted();
  // One delivery for the second drop. The drop made while the other site was shown is gone for
  // good; had it been kept for later, there would be two here.
  ASSERT_EQ(delivered.size(), 1u) << json(delivered).dump();
  EXPECT_EQ(delivered[0].value("document", ""), "app");
  EXPECT_EQ(delivered[0].value("event", ""), "shell://drag-drop");
}

TEST_F(PageCalls, AContextMenuOpensAfterTheAnswerOutsideTheRuntimesHandler) {
  const json menu_call = {
      {"do", "page_call"},
      {"source", web_app_url()},
      {"document", "page"},
      {"id", 1},
      {"command", "plugin:menu|new"},
      {"args",
       {{"kind", "Menu"},
        {"options", {{"items", {{{"kind", "MenuItem"}, {"id", "cut"}, {"text", "Cut"}}}}}}}}};
  fake_action(webview_, menu_call);
  std::vector<json> replies = posted();
  ASSERT_EQ(replies.size(), 1u);
  // The popup is asked for by this number, so the menu has to be made and its reply read before
  // the second call.
  const json rid = replies[0]["answer"]["value"]["rid"];
  // Asked from another thread: a menu opened inside the handler would hold this one too.
  std::thread asking([&] {
    fake_action(webview_, {{"do", "page_call"},
                           {"source", web_app_url()},
                           {"document", "page"},
                           {"id", 2},
                           {"command", "plugin:menu|popup"},
                           {"args", {{"rid", rid}, {"at", {{"x", 10}, {"y", 10}}}}}});
  });
  DWORD thread = GetWindowThreadProcessId(main_, nullptr);
  const auto in_menu = [&] {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    return GetGUIThreadInfo(thread, &info) && (info.flags & GUI_INMENUMODE) != 0;
  };
  EXPECT_TRUE(eventually([&] { return in_menu(); }, 5s)) << "no menu opened";
  // The reply is already there while the menu is open, so the page is not kept waiting until the
  // user picks something or closes the menu.
  replies = posted();
  EXPECT_EQ(replies.size(), 1u) << "no answer while the menu is open";
  // Escape closes the menu, so the join comes after it: if the call were held by the menu after
  // all, this lets it return and the test can end.
  PostMessageW(main_, WM_KEYDOWN, VK_ESCAPE, 0);
  asking.join();
  EXPECT_TRUE(eventually([&] { return !in_menu(); }, 5s));
  EXPECT_EQ(violations(), std::vector<std::string>{});
}

TEST_F(PageCalls, APageMenuKeyIsAnsweredAtOnceAndItsEventFollows) {
  int id = 0;
  const auto call = [&](const std::string& command, const json& args) {
    fake_action(webview_, {{"do", "page_call"},
                           {"source", web_app_url()},
                           {"document", "page"},
                           {"id", ++id},
                           {"command", command},
                           {"args", args}});
    std::vector<json> replies = posted();
    return replies.empty() ? json() : replies.back()["answer"];
  };
  call("plugin:event|listen",
       {{"event", "shell://menu-event"}, {"target", {{"kind", "Any"}}}, {"handler", 3}});
  // The item's key is F6 by itself, so the test can send it as one plain key message without any
  // modifier.
  const json menu = call("plugin:menu|new", {{"kind", "Menu"},
                                             {"options",
                                              {{"items",
                                                {{{"kind", "Submenu"},
                                                  {"text", "File"},
                                                  {"items",
                                                   {{{"kind", "MenuItem"},
                                                     {"id", "save"},
                                                     {"text", "Save"},
                                                     {"accelerator", "F6"}}}}}}}}}});
  ASSERT_TRUE(menu.value("ok", false)) << menu.dump();
  ASSERT_TRUE(
      call("plugin:menu|set_as_window_menu", {{"rid", menu["value"]["rid"]}}).value("ok", false));
  // Sent, as the runtime hands keys over from its own process, not through the loop.
  SendMessageW(webview_, WM_KEYDOWN, VK_F6, 1);
  std::vector<json> events;
  EXPECT_TRUE(eventually([&] {
    for (const json& message : posted()) {
      if (message.value("kind", "") == "event") events.push_back(message);
    }
    return !events.empty();
  }));
  // The record keeps what the shell told the runtime about the key. Handled means that the shell
  // has taken it and the page does not act on it as well.
  auto keys = record_entries("key");
  ASSERT_FALSE(keys.empty());
  EXPECT_TRUE(keys.back().value("handled", false));
  EXPECT_EQ(violations(), std::vector<std::string>{});
}

TEST_F(Recovery, APageThatStopsAnsweringIsMadeAnewAfterRepeatedReports) {
  for (int report = 1; report <= 2; ++report) {
    fake_action(webview_, {{"do", "process_failed"}, {"kind", "unresponsive"}});
  }
  // It may yet answer: nothing happens on the first reports.
  fake_action(webview_, {{"do", "page_call"},
                         {"source", web_app_url()},
                         {"command", "plugin:app|version"},
                         {"id", 1},
                         {"document", "probe"}});
  EXPECT_EQ(count("create_controller"), 1u);
  // The third report is the one that counts: the webview is now given up and a second one made, in
  // a window of its own.
  fake_action(webview_, {{"do", "process_failed"}, {"kind", "unresponsive"}});
  ASSERT_TRUE(eventually([&] { return count("script") == 2; })) << "no load in a new webview";
  EXPECT_EQ(count("create_controller"), 2u);
  HWND fresh = child_of_class(main_, fake_webview2::webview_class);
  EXPECT_NE(fresh, webview_);
  bridge_answers(8);
}

TEST_F(Recovery, AFrameOfTheApplicationThatCrashedLoadsTheApplicationAgain) {
  struct Case {
    const char* name;
    std::string frame;
    std::size_t navigations;
  };
  // Both rows run in the same program, so the numbers are totals with the first load included: the
  // other site's frame leaves 1, and the application's own frame brings it to 2.
  const Case cases[] = {
      {"a frame of another site", "https://maps.example/embed", 1},
      {"a frame of the application", web_app_url() + "panel", 2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    fake_action(webview_, {{"do", "process_failed"}, {"kind", "frame"}, {"frames", {test.frame}}});
    EXPECT_TRUE(eventually([&] { return count("navigate") == test.navigations; }, 3s));
    EXPECT_EQ(count("navigate"), test.navigations);
  }
}

TEST_F(ProgramTest, AnOlderRuntimeWithoutTheNewerInterfacesStillRunsTheApplication) {
  runtime_.install(runtime_places()[0]);
  // The fake now lacks the runtime's newer interfaces. The program has to do without what they
  // offer, so no "allow_external_drop" entry appears, and still load and patch the application.
  FakeBehaviour older(json{{"older_runtime", true}});
  Program program;
  HWND main = program.window(L"Corvel");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(eventually([&] { return record_entries("script").size() == 1; }));
  EXPECT_TRUE(record_entries("allow_external_drop").empty());
  HWND webview = child_of_class(main, fake_webview2::webview_class);
  ASSERT_NE(webview, nullptr);
  // Such a failure comes with a list of frames on a newer runtime. With the older one the program
  // must also get through it and end normally.
  fake_action(webview, {{"do", "process_failed"}, {"kind", "frame"}, {"frames", {web_app_url()}}});
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.wait(), 0u);
}

// --- the strip that names another site ---

TEST_F(RunningProgram, AnotherSiteIsNamedAboveThePageAndTheStripsButtonsAct) {
  ASSERT_TRUE(eventually([&] { return record_entries("script").size() == 1; }));
  HWND webview = child_of_class(main_, fake_webview2::webview_class);
  ASSERT_NE(webview, nullptr);
  // Looked up on every use, since the strip need not exist before another site is shown;
  // strip_shown takes a missing one as not shown.
  const auto strip = [&] { return child_of_class(main_, L"CorvelSiteStrip"); };
  const auto strip_shown = [&] { return strip() != nullptr && IsWindowVisible(strip()); };
  // What the strip's labels say, those shown, in order.
  const auto labels = [&] {
    std::vector<std::string> texts;
    for (HWND child : child_windows(strip())) {
      // The strip's buttons are of another class and stay out. A label that is present but hidden
      // does not count, which is how the absence of "Not secure" is checked.
      if (class_name(child) == L"Static" && IsWindowVisible(child)) {
        texts.push_back(narrow(window_text(child)));
      }
    }
    return texts;
  };
  const auto webview_fills = [&] {
    RECT filled = window_rect(webview);
    RECT area = client_on_screen(main_);
    return EqualRect(&filled, &area) != FALSE;
  };
  EXPECT_FALSE(strip_shown()) << "a strip over the application";
  // The https handler of the prefix writes the address it was given to a file.
  const std::filesystem::path opened = std::filesystem::temp_directory_path() / L"opened-site.txt";
  std::filesystem::remove(opened);
  RegistryValue handler(HKEY_LOCAL_MACHINE, L"Software\\Classes\\https\\shell\\open\\command", L"");
  handler.set(L"C:\\windows\\system32\\cmd.exe /c echo %1> \"" + opened.wstring() + L"\"");

  const std::string site(corvel::product::public_site_url);
  // The search starts after the eight characters of the scheme, so its own slashes are not found.
  // With no further slash find gives npos, and substr keeps the whole address.
  const std::string origin = site.substr(0, site.find('/', 8));
  const std::string address = origin + "/catalogue";
  fake_action(webview, {{"do", "page_navigates"}, {"uri", address}});
  ASSERT_TRUE(eventually(strip_shown)) << "no strip over another site";
  // The strip names the origin alone; the path "/catalogue" is left out, although the page was
  // opened with it.
  EXPECT_EQ(narrow(window_text(strip())), "Another site: " + origin);
  EXPECT_EQ(labels(), std::vector<std::string>{origin});
  // Above the page, which gives up the strip's height.
  RECT above = window_rect(strip());
  RECT page = window_rect(webview);
  RECT area = client_on_screen(main_);
  // The strip starts at the top of the client area and the page directly below it, while the
  // bottom edge stays where it was: the page shrinks and is not pushed out of the window.
  EXPECT_EQ(above.top, area.top);
  EXPECT_EQ(page.top, above.bottom);
  EXPECT_EQ(page.bottom, area.bottom);
  HWND back = nullptr;
  HWND open = nullptr;
  for (HWND child : child_windows(strip())) {
    if (window_text(child) == L"Back to Corvel") back = child;
    if (window_text(child) == L"Open in browser") open = child;
  }
  ASSERT_NE(back, nullptr);
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(IsWindowVisible(open));

  // F6 from the page reaches the way back.
  SendMessageW(webview, WM_KEYDOWN, VK_F6, 0);
  const auto focus = [&] {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    // GetFocus would only tell about the calling thread's windows, so the focus is read through
    // the information on the program's thread.
    return GetGUIThreadInfo(GetWindowThreadProcessId(main_, nullptr), &info) ? info.hwndFocus
                                                                             : nullptr;
  };
  EXPECT_TRUE(eventually([&] { return focus() == back; })) << "F6 did not reach the strip";

  // Unlike the label, the browser gets the complete address with its path. The click is posted, so
  // this thread does not wait for the browser to be started.
  PostMessageW(open, BM_CLICK, 0, 0);
  EXPECT_TRUE(eventually([&] { return !file_text(opened).empty(); })) << "nothing was opened";
  EXPECT_EQ(trimmed(file_text(opened)), address);
  std::filesystem::remove(opened);

  // Counted before the click, so that the wait sees the new navigation and not the one from the
  // start.
  const std::size_t navigations = record_entries("navigate").size();
  PostMessageW(back, BM_CLICK, 0, 0);
  ASSERT_TRUE(eventually([&] { return record_entries("navigate").size() > navigations; }));
  EXPECT_EQ(record_entries("navigate").back().value("uri", ""), web_app_url());
  // Two things have to be true at once: the strip is hidden, and the webview has been given back
  // the height it had lost.
  EXPECT_TRUE(eventually([&] { return !strip_shown() && webview_fills(); }))
      << "the strip stayed over the application";

  // Plain http is marked.
  fake_action(webview, {{"do", "page_navigates"}, {"uri", "http://203.0.113.7:8080/plain"}});
  ASSERT_TRUE(eventually(strip_shown));
  // The origin keeps the scheme and the port. The warning stands in the strip's own text and, as
  // compared next, in a label of its own.
  EXPECT_EQ(narrow(window_text(strip())), "Another site: http://203.0.113.7:8080 (Not secure)");
  EXPECT_EQ(labels(), (std::vector<std::string>{"http://203.0.113.7:8080", "Not secure"}));
  // The button found at the first showing is used again, so the test relies on the strip being
  // hidden between sites and not destroyed.
  PostMessageW(back, BM_CLICK, 0, 0);
  EXPECT_TRUE(eventually([&] { return !strip_shown() && webview_fills(); }));

  // The shell's error page, under the failed site's address, shows none.
  fake_action(webview, {{"do", "fail_next_navigation"},
                        {"status", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT}});
  fake_action(webview, {{"do", "page_navigates"}, {"uri", address}});
  // The error page is loaded from a string and reports "about:blank". Waiting for that load to be
  // the last one makes sure that the strip is judged for the error page and not for the failed
  // navigation before it.
  ASSERT_TRUE(eventually([&] {
    auto loads = record_entries("content_loading");
    return !record_entries("navigate_to_string").empty() && !loads.empty() &&
           loads.back().value("uri", "") == "about:blank";
  }));
  EXPECT_FALSE(strip_shown()) << "a strip over the error page";
  EXPECT_TRUE(webview_fills());
  EXPECT_EQ(violations(), std::vector<std::string>{});
}

}  // namespace
