// The Windows program end to end under Wine: started as a user starts it, then watched and driven
// from this process through its windows, messages, exit code, standard error stream and the
// stand-in webview's record. Each test starts from a prefix without runtime registrations and
// without the profile folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "callbacks.hpp"
#include "product.hpp"
#include "scripts.hpp"
#include "shell/menu.hpp"
#include "wine_harness.hpp"

namespace {

using namespace wine_harness;
using nlohmann::json;

constexpr char missing_runtime_text[] =
    "Could not find the WebView2 Runtime.\n"
    "\n"
    "Make sure it is installed or download it from "
    "<A HREF=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
    "https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\n"
    "\n"
    "You may have it installed on another user account, but it is not available for this one.\n";
constexpr char missing_runtime_line[] =
    "Failed to setup app: Could not find the webview runtime, make sure it is installed\n";
constexpr char browser_arguments[] =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--autoplay-policy=no-user-gesture-required";

// The tag of WM_COPYDATA with which the stand-in's page asks for a new window.
constexpr ULONG_PTR new_window_request_tag = 0x4E455700;

std::string web_app_url() { return std::string(corvel::product::web_app_url); }

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int visible_windows(const Program& program) {
  int count = 0;
  for (HWND window : program.windows()) count += IsWindowVisible(window) ? 1 : 0;
  return count;
}

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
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

  HWND content = child_of_class(dialog, L"SysLink");
  ASSERT_NE(content, nullptr) << "the content has no hyperlinks";
  EXPECT_EQ(narrow(window_text(content)), missing_runtime_text);
  std::vector<std::wstring> buttons;
  for (HWND child : child_windows(dialog)) {
    if (class_name(child) == L"Button") buttons.push_back(window_text(child));
  }
  EXPECT_EQ(buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_FALSE(std::filesystem::exists(profile_folder())) << "no profile before the runtime";

  // Wine's task dialog ignores Esc when OK is its only button; the close box ends it alike.
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.wait(), 101u);
  EXPECT_EQ(program.error_output(), missing_runtime_line);
}

TEST_F(ProgramTest, TheDialogsLinkOpensTheDownloadPageAndTheDialogStays) {
  // The https handler of the prefix writes the address it was given to a file.
  const std::filesystem::path opened = std::filesystem::temp_directory_path() / L"opened-link.txt";
  std::filesystem::remove(opened);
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

  EXPECT_TRUE(eventually([&] { return !file_text(opened).empty(); })) << "nothing was opened";
  EXPECT_EQ(trimmed(file_text(opened)),
            "https://developer.microsoft.com/en-us/microsoft-edge/webview2/");
  EXPECT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog)) << "the dialog closed";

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
    RuntimeRegistrations registrations;
    registrations.install(runtime_places()[test.place], test.version);
    Program program;
    HWND shown = program.window(test.installed ? L"Corvel" : L"Error");
    ASSERT_NE(shown, nullptr);
    PostMessageW(shown, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.wait(), test.installed ? 0u : 101u);
  }
}

TEST_F(ProgramTest, AProfileFolderThatCannotBeCreatedStopsStartUp) {
  runtime_.install(runtime_places()[2]);
  std::filesystem::create_directories(profile_folder().parent_path());
  std::ofstream(profile_folder()) << "a file where the folder belongs";

  Program program;
  EXPECT_EQ(program.wait(), 101u);
  EXPECT_EQ(
      program.error_output().rfind("Failed to setup app: cannot create the profile folder ", 0), 0u)
      << program.error_output();
  EXPECT_EQ(visible_windows(program), 0);
  std::filesystem::remove(profile_folder());
}

TEST_F(ProgramTest, AnExistingProfileIsUsedAsItIs) {
  runtime_.install(runtime_places()[0]);
  std::filesystem::create_directories(profile_folder());
  std::ofstream(profile_folder() / L"Cookies") << "signed in";

  Program program;
  HWND main = program.window(L"Corvel");
  ASSERT_NE(main, nullptr);
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.wait(), 0u);
  EXPECT_EQ(file_text(profile_folder() / L"Cookies"), "signed in");
}

TEST_F(ProgramTest, TheMinimumSizeScalesWithTheDisplay) {
  for (DWORD dpi : {96ul, 144ul}) {
    SCOPED_TRACE("at " + std::to_string(dpi) + " DPI");
    runtime_.install(runtime_places()[0]);
    RegistryValue pixels(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels");
    pixels.set(dpi);
    Program program;
    HWND main = program.window(L"Corvel");
    ASSERT_NE(main, nullptr);
    // Asked to shrink far below the minimum, the window stops at 900 x 600 logical pixels.
    SetWindowPos(main, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client = client_rect(main);
    EXPECT_EQ(width(client), static_cast<int>(900 * dpi / 96));
    EXPECT_EQ(height(client), static_cast<int>(600 * dpi / 96));
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.wait(), 0u);
  }
}

// --- with the runtime: the window `main` ---

class RunningProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    runtime_.install(runtime_places()[0]);
    // Arguments change nothing: the program reads no command line.
    program_.emplace(L"--devtools https://example.com/");
    main_ = program_->window(L"Corvel");
    ASSERT_NE(main_, nullptr) << "the window main did not open";
  }

  // The WM_COMMAND number of the Help menu's item with this label.
  UINT command_of(const std::string& label) {
    json bar = json::parse(menu_bar_of(main_), nullptr, false);
    for (const json& menu : bar) {
      for (const json& item : menu.value("items", json::array())) {
        if (item.value("text", "") == label) return item.value("command", 0u);
      }
    }
    ADD_FAILURE() << "no menu item " << label;
    return 0;
  }

  std::vector<std::string> scripts() {
    std::vector<std::string> texts;
    for (const json& entry : record_entries("script")) texts.push_back(entry.value("script", ""));
    return texts;
  }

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
  EXPECT_LE(std::abs((frame.left + frame.right) - (work.left + work.right)), 1);
  EXPECT_LE(std::abs((frame.top + frame.bottom) - (work.top + work.bottom)), 1);

  HWND webview = child_of_class(main_, L"CorvelStandInWebview");
  ASSERT_NE(webview, nullptr);
  RECT filled = window_rect(webview);
  RECT area = client_on_screen(main_);
  EXPECT_TRUE(EqualRect(&filled, &area)) << "the webview does not fill the client area";
  // The stand-in shows where it was sent and never passes for a browser.
  EXPECT_EQ(narrow(window_text(webview)), "Stand-in webview (no web engine): " + web_app_url());
}

TEST_F(RunningProgram, CanBeEnlargedButNotMadeSmallerThan900By600) {
  SetWindowPos(main_, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(width(client_rect(main_)), 900);
  EXPECT_EQ(height(client_rect(main_)), 600);

  SetWindowPos(main_, nullptr, 0, 0, 1600, 1000, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_GT(width(client_rect(main_)), 1280);
  EXPECT_GT(height(client_rect(main_)), 820);
  // The webview follows the client area.
  RECT filled = window_rect(child_of_class(main_, L"CorvelStandInWebview"));
  RECT area = client_on_screen(main_);
  EXPECT_TRUE(EqualRect(&filled, &area));
}

TEST_F(RunningProgram, TheMenuBarHoldsHelpWithItsFourEntries) {
  json bar = json::parse(menu_bar_of(main_), nullptr, false);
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
  ASSERT_EQ(items.size(), expected.size()) << items.dump();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(items[i].value("type", ""), expected[i].first) << i;
    if (expected[i].first == "separator") continue;
    // Shown as written: no access key (&) and no accelerator (a tab and its keys).
    EXPECT_EQ(items[i].value("text", ""), expected[i].second) << i;
    EXPECT_TRUE(items[i].value("enabled", false)) << i;
  }
}

TEST_F(RunningProgram, TheCustomItemsNavigateThroughTheirScripts) {
  ASSERT_TRUE(eventually([&] { return scripts().size() == 1; })) << "the page was not patched";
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
  EXPECT_EQ(GetWindow(about, GW_OWNER), main_);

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
  // The only line is the stand-in's notice that it is not the real runtime.
  std::string output = program_->error_output();
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  EXPECT_NE(output.find("stand-in webview"), std::string::npos) << output;
}

TEST_F(RunningProgram, AQuitMessageEndsTheProgramWithZero) {
  DWORD thread = GetWindowThreadProcessId(main_, nullptr);
  PostThreadMessageW(thread, WM_QUIT, 0, 0);
  EXPECT_EQ(program_->wait(), 0u);
}

TEST_F(RunningProgram, TheWebviewGetsTheProfileArgumentsAndSettingsAndLoadsTheApp) {
  ASSERT_TRUE(eventually([&] { return !record_entries("script").empty(); }));
  auto environment = record_entries("environment");
  ASSERT_EQ(environment.size(), 1u);
  EXPECT_EQ(widen(environment[0].value("user_data_folder", "")), profile_folder().wstring());
  EXPECT_TRUE(std::filesystem::is_directory(profile_folder()));
  EXPECT_EQ(environment[0].value("additional_browser_arguments", ""), browser_arguments);
  EXPECT_EQ(environment[0].value("browser_extensions_enabled", true), false);
  EXPECT_EQ(environment[0].value("scroll_bar_style", ""), "default");

  auto webview = record_entries("webview");
  ASSERT_EQ(webview.size(), 1u);
  EXPECT_EQ(webview[0]["settings"], json({{"status_bar", false},
                                          {"default_context_menus", true},
                                          {"zoom_control", false},
                                          {"dev_tools", false},
                                          {"scripts", true},
                                          {"browser_accelerator_keys", true},
                                          {"general_autofill", true},
                                          {"swipe_navigation", false},
                                          {"non_client_region_support", true},
                                          {"visible", true},
                                          {"focus_on_creation", true}}));

  // One navigation to the web application URL as it is, its two events in the runtime's order,
  // then the navigation patch in the finished page.
  std::vector<std::string> events;
  for (const json& entry : stand_in_record()) {
    std::string event = entry.value("event", "");
    if (event == "navigate" || event == "content_loading" || event == "navigation_completed") {
      EXPECT_EQ(entry.value("uri", ""), web_app_url()) << event;
    }
    events.push_back(event);
  }
  EXPECT_EQ(events,
            (std::vector<std::string>{"environment", "webview", "navigate", "content_loading",
                                      "navigation_completed", "script"}));
  EXPECT_EQ(record_entries("script")[0].value("script", ""), corvel::navigation_patch);
}

TEST_F(RunningProgram, TheWebviewSpeaksTheUserInterfaceLanguage) {
  // CORVEL_EXPECTED_LANGUAGE comes with a run in another locale (see CMakeLists.txt).
  const char* expected = std::getenv("CORVEL_EXPECTED_LANGUAGE");
  auto environment = record_entries("environment");
  ASSERT_EQ(environment.size(), 1u);
  EXPECT_EQ(environment[0].value("language", ""), expected ? expected : "en-US");
}

TEST_F(RunningProgram, ANewWindowRequestOpensNothing) {
  HWND webview = child_of_class(main_, L"CorvelStandInWebview");
  ASSERT_NE(webview, nullptr);
  const int before = visible_windows(*program_);
  std::string address = "https://example.com/popup";
  COPYDATASTRUCT request{new_window_request_tag, static_cast<DWORD>(address.size()),
                         address.data()};
  SendMessageW(webview, WM_COPYDATA, reinterpret_cast<WPARAM>(main_),
               reinterpret_cast<LPARAM>(&request));

  auto requests = record_entries("new_window_requested");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].value("uri", ""), address);
  EXPECT_TRUE(requests[0].value("handled", false));
  EXPECT_EQ(visible_windows(*program_), before);
}

}  // namespace
