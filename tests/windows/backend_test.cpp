// Parts of the Win32 backend in this process, where Windows shows what another process cannot
// see: thread stacks and names, the menu bar as built, the window icon's pixels, the task
// dialogs' icons and flags.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "menu_bar.hpp"
#include "no_events.hpp"
#include "system_random.hpp"
#include "task_dialogs.hpp"
#include "text.hpp"
#include "webview_options.hpp"
#include "win32_platform.hpp"
#include "win32_window.hpp"
#include "window_icon.hpp"

namespace {

using namespace shell;
using namespace shell::win32;

// Gives a path under the temporary folder with whatever an earlier run left there removed. The
// folder itself is not created, so a test can see the code under test create it.
std::filesystem::path fresh_folder(const std::wstring& name) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return folder;
}

// GetThreadDescription is in kernel32 from Windows 10 1607 on; mingw-w64 does not declare it.
std::wstring thread_description() {
  using Function = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription");
  if (found == nullptr) return L"(GetThreadDescription is missing)";
  // The step through void (*)() keeps GCC's warning about casts between unlike function types
  // quiet. The call itself goes through the real signature.
  auto get = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
  wchar_t* description = nullptr;
  // The handle is that of the calling thread, so this must be called from inside the thread whose
  // name is wanted.
  if (FAILED(get(GetCurrentThread(), &description))) return L"(no description)";
  std::wstring name = description;
  // Windows allocates the description and leaves it to the caller to free, which is why the text
  // is copied into a string first.
  LocalFree(description);
  return name;
}

// The body runs on the other thread and writes to locals of this one. They can be read afterwards
// without a lock because the call returns once the body has finished.
TEST(ConfigurationThread, Reserves8MiBOfStackIsNamedAndIsWaitedFor) {
  Win32Platform platform(make_webview_runtime());
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  std::wstring name;
  DWORD thread = 0;
  Status ran = platform.run_on_config_thread([&] {
    // The two limits enclose the whole reserved stack, not just the part in use, so their
    // difference is the reservation itself: 8 * 1024 * 1024 = 8388608 bytes.
    GetCurrentThreadStackLimits(&low, &high);
    thread = GetCurrentThreadId();
    name = thread_description();
  });
  ASSERT_TRUE(ran) << ran.error_text();
  EXPECT_EQ(high - low, 8u * 1024 * 1024);
  EXPECT_NE(thread, GetCurrentThreadId());
  EXPECT_EQ(name, L"corvel-config");
}

// The status tells whether the thread was started and waited for, not how the body fared: it is a
// success here although the body throws. The exception must stay on that thread, since leaving a
// thread's function would end the process.
TEST(ConfigurationThread, ABodyThatThrowsStillEndsTheWait) {
  Win32Platform platform(make_webview_runtime());
  bool ran = false;
  Status joined = platform.run_on_config_thread([&] {
    ran = true;
    throw std::runtime_error("the configuration failed");
  });
  EXPECT_TRUE(joined);
  EXPECT_TRUE(ran);
}

// A set drops duplicates, so eight entries after eight draws mean that no two keys were equal. The
// key starts as zeros, and finding no zero key in the set shows that the buffer was really
// written.
TEST(SystemRandom, DrawsDifferentKeysEveryTime) {
  std::set<std::array<std::uint8_t, 16>> keys;
  for (int i = 0; i < 8; ++i) {
    std::array<std::uint8_t, 16> key{};
    ASSERT_TRUE(fill_system_random(key));
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 8u);
  EXPECT_EQ(keys.count(std::array<std::uint8_t, 16>{}), 0u);
}

TEST(ProfileFolder, IsTheLocalApplicationDataFolderAndTheIdentifier) {
  auto folder = default_profile_folder("com.example.corvel");
  ASSERT_TRUE(folder) << folder.error_text();
  wchar_t* base = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base)));
  // The identifier is appended as it stands, as one folder name directly below the user's local
  // application data.
  EXPECT_EQ(*folder, std::wstring(base) + L"\\com.example.corvel");
  // The path that SHGetKnownFolderPath returns belongs to the caller and is freed with
  // CoTaskMemFree.
  CoTaskMemFree(base);
}

TEST(ProfileFolder, IsCreatedWithItsParentsAndAnExistingOneIsKept) {
  std::filesystem::path root = fresh_folder(L"corvel-profile-test");
  std::filesystem::path folder = root / L"a" / L"b" / L"com.example.corvel";

  // None of the folders from the root down exists yet, so this one call has to create four levels.
  ASSERT_TRUE(create_folder(folder.wstring()));
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  // A file put into the profile shows that the second call succeeds on an existing folder without
  // emptying or replacing it.
  std::ofstream(folder / L"Cookies") << "kept";
  ASSERT_TRUE(create_folder(folder.wstring()));
  EXPECT_TRUE(std::filesystem::exists(folder / L"Cookies"));

  // A file where a folder belongs: the error names the folder.
  std::filesystem::path blocked = root / L"file";
  std::ofstream(blocked) << "in the way";
  // The first target is the file itself, the second lies below it. Both must fail, and the message
  // names the folder that was asked for even when its parent is what stands in the way.
  for (const std::filesystem::path& target : {blocked, blocked / L"below"}) {
    Status created = create_folder(target.wstring());
    ASSERT_FALSE(created) << narrow(target.wstring());
    // Searching backwards from position 0 can match at the very start alone, so a result of 0
    // means that the text begins with this prefix. What follows the colon is left unchecked.
    EXPECT_EQ(created.error_text().rfind(
                  "cannot create the profile folder " + narrow(target.wstring()) + ": ", 0),
              0u)
        << created.error_text();
  }
  std::filesystem::remove_all(root);
}

TEST(WebviewSettings, FollowTheEntryWhereItChoosesAndStayFixedElsewhere) {
  struct Case {
    const char* name;
    void (*change)(WindowEntry&);
    WebviewSettings expected;
  };
  // The eleven values are positional, so a field added to or moved within WebviewSettings means
  // going through this list again.
  const WebviewSettings defaults{false, true,  false, false, true, true,
                                 true,  false, true,  true,  true};
  // Copies the defaults and changes one field, so a row also fails when its entry setting disturbs
  // a field it has no business with.
  const auto with = [&](auto change) {
    WebviewSettings settings = defaults;
    change(settings);
    return settings;
  };
  // The last row expects plain defaults: an entry that asks for devtools still gets dev_tools off,
  // because that setting does not follow the entry.
  const Case cases[] = {
      {"an entry with nothing set", [](WindowEntry&) {}, defaults},
      {"zoom hotkeys on", [](WindowEntry& e) { e.zoom_hotkeys_enabled = true; },
       with([](WebviewSettings& s) { s.zoom_control = true; })},
      {"scripts off", [](WindowEntry& e) { e.javascript_disabled = true; },
       with([](WebviewSettings& s) { s.scripts = false; })},
      {"autofill off", [](WindowEntry& e) { e.general_autofill_enabled = false; },
       with([](WebviewSettings& s) { s.general_autofill = false; })},
      {"no focus", [](WindowEntry& e) { e.focus = false; },
       with([](WebviewSettings& s) { s.focus_on_creation = false; })},
      {"devtools asked for", [](WindowEntry& e) { e.devtools = true; }, defaults},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    WindowEntry entry;
    test.change(entry);
    WebviewSettings got = webview_settings(entry);
    // Turns the settings into an array, which can be compared and printed as a whole. A field
    // missing from this list is not compared at all, so a new setting has to be added here too.
    const auto fields = [](const WebviewSettings& s) {
      return std::array<bool, 11>{s.status_bar,
                                  s.default_context_menus,
                                  s.zoom_control,
                                  s.dev_tools,
                                  s.scripts,
                                  s.browser_accelerator_keys,
                                  s.general_autofill,
                                  s.swipe_navigation,
                                  s.non_client_region_support,
                                  s.visible,
                                  s.focus_on_creation};
    };
    EXPECT_EQ(fields(got), fields(test.expected));
  }
}

TEST(EnvironmentOptions, CarryTheProfileTheArgumentsTheLanguageAndNoExtensions) {
  AppConfig config;
  config.identifier = "com.example.corvel";
  WindowEntry entry;
  auto options = environment_options(entry, config);
  ASSERT_TRUE(options) << options.error_text();
  EXPECT_EQ(options->user_data_folder, *default_profile_folder(config.identifier));
  // The whole string is compared, so the order of the switches and the single space between them
  // count as well.
  EXPECT_EQ(options->additional_browser_arguments,
            L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            L"--autoplay-policy=no-user-gesture-required");
  // The language depends on the user's Windows settings, so it is compared with what the system
  // reports instead of a fixed value. The next check rules out that both are merely empty.
  EXPECT_EQ(options->language, *user_interface_language());
  EXPECT_FALSE(options->language.empty());
  EXPECT_FALSE(options->browser_extensions_enabled);

  // An entry's own data folder replaces the default one.
  entry.data_directory = "C:\\profiles\\corvel";
  // The folder of the entry is used exactly as given, without the identifier appended to it.
  EXPECT_EQ(environment_options(entry, config)->user_data_folder, L"C:\\profiles\\corvel");
}

// The menu has one top-level submenu holding an about item, a disabled item with a shortcut, a
// separator and a nested submenu. The test builds the native bar, reads it back through its
// handle, and then follows the command numbers found there back to the ids given here.
TEST(MenuBar, ShowsTheMenuAsGivenAndMapsCommandsBackToItemIds) {
  Menu menu{"1",
            {MenuItem{MenuItemKind::submenu,
                      "2",
                      "File & Help",
                      true,
                      std::nullopt,
                      std::nullopt,
                      {MenuItem{MenuItemKind::about,
                                "3",
                                "About",
                                true,
                                std::nullopt,
                                AboutMetadata{},
                                {},
                                false,
                                std::nullopt},
                       MenuItem{MenuItemKind::text,
                                "open",
                                "Open",
                                false,
                                "Ctrl+O",
                                std::nullopt,
                                {},
                                false,
                                std::nullopt},
                       MenuItem{MenuItemKind::separator,
                                "4",
                                "",
                                true,
                                std::nullopt,
                                std::nullopt,
                                {},
                                false,
                                std::nullopt},
                       MenuItem{MenuItemKind::submenu,
                                "5",
                                "More",
                                true,
                                std::nullopt,
                                std::nullopt,
                                {MenuItem{MenuItemKind::text,
                                          "site",
                                          "Web site",
                                          true,
                                          std::nullopt,
                                          std::nullopt,
                                          {},
                                          false,
                                          std::nullopt}},
                                false,
                                std::nullopt}},
                      false,
                      std::nullopt}}};
  auto bar = MenuBar::build(menu);
  ASSERT_TRUE(bar) << bar.error_text();
  // The description is made from the native handle alone, so the checks below see what Windows
  // holds and not the Menu that was passed in.
  auto shown = nlohmann::json::parse(describe_menu(bar->handle()));
  ASSERT_EQ(shown.size(), 1u);
  // An ampersand is shown, not taken for an access key.
  EXPECT_EQ(shown[0]["text"], "File && Help");
  const auto& items = shown[0]["items"];
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0]["text"], "About");
  // The shortcut is shown after the text.
  EXPECT_EQ(items[1]["text"], "Open\tCtrl+O");
  EXPECT_EQ(items[1]["enabled"], false);
  EXPECT_EQ(items[2]["type"], "separator");
  EXPECT_EQ(items[3]["type"], "popup");
  ASSERT_EQ(items[3]["items"].size(), 1u);

  std::map<std::string, UINT> commands;
  // These are the three items that can be chosen, one of them inside the nested submenu. The
  // separator and the popups are left out.
  for (const auto* item : {&items[0], &items[1], &items[3]["items"][0]}) {
    const UINT command = (*item)["command"];
    // A chosen item reaches the program as a number, and item_id() turns that number back into the
    // id that the menu was described with.
    const std::string* id = bar->item_id(command);
    ASSERT_NE(id, nullptr);
    commands[*id] = command;
  }
  // The map is keyed by id, so three entries mean that the three commands led to three different
  // ids.
  EXPECT_EQ(commands.size(), 3u);
  EXPECT_TRUE(commands.count("3") && commands.count("open") && commands.count("site"));
  // Command 0 belongs to no item and gives null, which callers have to expect from a lookup.
  EXPECT_EQ(bar->item_id(0), nullptr);
}

TEST(WindowIcon, HasThePixelsOfTheRecord) {
  WindowIcon icon;
  // Gives the four channels of a pixel different values, so that swapped channels show. The bytes
  // wrap at 256: pixel 0 is 0, 7, 14, 21, and byte 37 is 259 - 256 = 3.
  for (std::size_t i = 0; i < icon.rgba.size(); ++i)
    icon.rgba[i] = static_cast<std::uint8_t>(i * 7);
  auto made = make_window_icon(icon);
  ASSERT_TRUE(made) << made.error_text();

  ICONINFO info{};
  // GetIconInfo hands out copies of the colour and mask bitmaps, which the caller must delete. The
  // icon itself still belongs to its owner.
  ASSERT_TRUE(GetIconInfo(made->get(), &info));
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(format.bmiHeader);
  format.bmiHeader.biWidth = WindowIcon::size;
  // A negative height asks for rows from the top down, in the order of the record. With a positive
  // one the bottom row would come first.
  format.bmiHeader.biHeight = -WindowIcon::size;
  format.bmiHeader.biPlanes = 1;
  // At 32 bits a pixel fills four bytes and rows need no padding, so the buffer can be walked as
  // one run of pixels.
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::array<std::uint8_t, WindowIcon::size * WindowIcon::size * 4> pixels{};
  HDC screen = GetDC(nullptr);
  int rows =
      GetDIBits(screen, info.hbmColor, 0, WindowIcon::size, pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  // Checked after the bitmaps and the screen context are released, because a failed assertion
  // leaves the test at once.
  ASSERT_EQ(rows, WindowIcon::size);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    // Windows stores a pixel as blue, green, red, alpha, so the first and third bytes are
    // exchanged before comparing. Pixel 0 of the record, 0, 7, 14, 21, arrives as 14, 7, 0, 21.
    // Alpha must come back as it was, and so must colours that are partly transparent.
    ASSERT_EQ((std::array<std::uint8_t, 4>{pixels[i + 2], pixels[i + 1], pixels[i], pixels[i + 3]}),
              (std::array<std::uint8_t, 4>{icon.rgba[i], icon.rgba[i + 1], icon.rgba[i + 2],
                                           icon.rgba[i + 3]}))
        << "pixel " << i / 4;
  }
}

using windows_tests::NoEvents;

TEST(Window, CarriesTheDefaultWindowIconInTitleBarAndTaskSwitcher) {
  // Under Wine another process cannot ask a window for its icon: this one asks its own.
  Win32Platform platform(make_webview_runtime());
  NoEvents events;
  ASSERT_TRUE(platform.open(events, ""));
  auto icon = make_window_icon(WindowIcon{});
  ASSERT_TRUE(icon) << icon.error_text();
  WindowEntry entry;
  entry.title = "Window icon";
  auto window = Win32Window::create(platform, entry, events, icon->get());
  ASSERT_TRUE(window) << window.error_text();
  for (int kind : {ICON_SMALL, ICON_BIG}) {
    EXPECT_EQ(reinterpret_cast<HICON>(
                  SendMessageW((*window)->handle(), WM_GETICON, static_cast<WPARAM>(kind), 0)),
              icon->get())
        << kind;
  }
}

TEST(TaskDialogs, TheAboutBoxAndTheMissingRuntimeDialogAreSetUpAsWindowsShowsThem) {
  AboutMetadata metadata;
  metadata.name = "Corvel";
  metadata.version = "0.1.0";
  // Not a real window. The dialog is never shown here, so the value only has to turn up again in
  // the configuration.
  HWND owner = reinterpret_cast<HWND>(0x1234);
  // config() points into the dialog: it is read while the dialog lives.
  ShellTaskDialog about_dialog = ShellTaskDialog::about(owner, metadata);
  TASKDIALOGCONFIG about = about_dialog.config();
  EXPECT_EQ(about.hwndParent, owner);
  EXPECT_EQ(std::wstring(about.pszWindowTitle), L"About Corvel");
  EXPECT_EQ(about.pszMainIcon, TD_INFORMATION_ICON);
  EXPECT_EQ(about.pszMainInstruction, nullptr);
  EXPECT_EQ(std::wstring(about.pszContent), widen(about_text(metadata)));
  EXPECT_EQ(about.dwCommonButtons, TDCBF_OK_BUTTON);
  // With OK as the only button, Escape and the close box would do nothing without this flag.
  EXPECT_EQ(about.dwFlags, TDF_ALLOW_DIALOG_CANCELLATION);

  ShellTaskDialog missing_dialog = ShellTaskDialog::missing_runtime();
  TASKDIALOGCONFIG missing = missing_dialog.config();
  // This dialog has no owner, unlike the about box, which takes the window it is given.
  EXPECT_EQ(missing.hwndParent, nullptr);
  EXPECT_EQ(std::wstring(missing.pszWindowTitle), L"Error");
  EXPECT_EQ(missing.pszMainIcon, TD_ERROR_ICON);
  EXPECT_EQ(missing.pszMainInstruction, nullptr);
  EXPECT_EQ(missing.dwCommonButtons, TDCBF_OK_BUTTON);
  EXPECT_EQ(missing.dwFlags, TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION);
  // A task dialog does not open links by itself: it reports a click to the callback, so enabling
  // hyperlinks is of no use without one.
  EXPECT_NE(missing.pfCallback, nullptr);
}

}  // namespace
