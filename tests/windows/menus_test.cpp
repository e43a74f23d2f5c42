// Menus of the Win32 backend in this process: every kind of item as Windows holds it, the
// accelerator table made from the items' shortcuts, commands and keys that come back as menu
// events with the item's id, a page's menu in place of the program's and back, and context menus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "fake_webview2.hpp"
#include "menu_bar.hpp"
#include "recording_events.hpp"
#include "text.hpp"
#include "webview_options.hpp"
#include "win32_commands.hpp"
#include "win32_platform.hpp"
#include "win32_window.hpp"

namespace {

using namespace shell;
using namespace shell::win32;
using windows_tests::MenuEvents;
using windows_tests::RecordingEvents;

MenuItem text_item(std::string id, std::string label, std::optional<std::string> accelerator = {},
                   bool enabled = true) {
  MenuItem item;
  item.kind = MenuItemKind::text;
  item.id = std::move(id);
  item.label = std::move(label);
  item.accelerator = std::move(accelerator);
  item.enabled = enabled;
  return item;
}

MenuItem check_item(std::string id, std::string label, bool checked) {
  MenuItem item = text_item(std::move(id), std::move(label));
  item.kind = MenuItemKind::check;
  item.checked = checked;
  return item;
}

MenuItem icon_item(std::string id, std::string label) {
  MenuItem item = text_item(std::move(id), std::move(label));
  item.kind = MenuItemKind::icon;
  item.icon = Image::from_rgba(2, 2, std::vector<std::uint8_t>(16, 200)).value();
  return item;
}

MenuItem separator(std::string id) {
  MenuItem item;
  item.kind = MenuItemKind::separator;
  item.id = std::move(id);
  return item;
}

MenuItem submenu(std::string id, std::string label, std::vector<MenuItem> items) {
  MenuItem item;
  item.kind = MenuItemKind::submenu;
  item.id = std::move(id);
  item.label = std::move(label);
  item.items = std::move(items);
  return item;
}

// The page's kind of menu: one of every item.
Menu page_menu() {
  return Menu{"1",
              {submenu("2", "File",
                       {text_item("save", "Save", "CmdOrCtrl+Shift+S"),
                        check_item("wrap", "Wrap lines", true), check_item("ruler", "Ruler", false),
                        icon_item("print", "Print"), separator("3"),
                        text_item("close", "Close", "Alt+F4", false),
                        submenu("4", "Recent", {text_item("recent-1", "notes.txt", "Ctrl+1")})})}};
}

struct ShownItem {
  UINT type = 0;
  UINT state = 0;
  UINT id = 0;
  HMENU submenu = nullptr;
  HBITMAP bitmap = nullptr;
  std::wstring text;
};

ShownItem shown_item(HMENU menu, UINT position) {
  wchar_t text[128] = {};
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING | MIIM_BITMAP;
  info.dwTypeData = text;
  info.cch = static_cast<UINT>(std::size(text));
  EXPECT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &info)) << position;
  return {info.fType, info.fState, info.wID, info.hSubMenu, info.hbmpItem, text};
}

std::vector<ACCEL> table_of(HACCEL table) {
  if (table == nullptr) return {};
  std::vector<ACCEL> entries(static_cast<std::size_t>(CopyAcceleratorTableW(table, nullptr, 0)));
  CopyAcceleratorTableW(table, entries.data(), static_cast<int>(entries.size()));
  return entries;
}

void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Keys already waiting when a context menu opens: its own loop reads them, moves down to the
// `position`th item and picks it (Escape instead closes the menu).
void queue_menu_keys(HWND window, int position) {
  for (int i = 0; i < position; ++i) PostMessageW(window, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(window, WM_KEYDOWN, position == 0 ? VK_ESCAPE : VK_RETURN, 0);
}

TEST(MenuItems, EveryKindIsShownAsWindowsHoldsIt) {
  auto bar = MenuBar::build(page_menu());
  ASSERT_TRUE(bar) << bar.error_text();
  ASSERT_EQ(GetMenuItemCount(bar->handle()), 1);
  const ShownItem file = shown_item(bar->handle(), 0);
  EXPECT_EQ(file.text, L"File");
  ASSERT_NE(file.submenu, nullptr);
  ASSERT_EQ(GetMenuItemCount(file.submenu), 7);

  struct Expected {
    const wchar_t* text;  // null for the separator
    bool checked;
    bool disabled;
    bool bitmap;
    bool submenu;
    const char* id;  // the shell's id of the command, null when it has none
  };
  const Expected expected[] = {
      {L"Save\tCtrl+Shift+S", false, false, false, false, "save"},
      {L"Wrap lines", true, false, false, false, "wrap"},
      {L"Ruler", false, false, false, false, "ruler"},
      {L"Print", false, false, true, false, "print"},
      {nullptr, false, false, false, false, nullptr},
      {L"Close\tAlt+F4", false, true, false, false, "close"},
      {L"Recent", false, false, false, true, nullptr},
  };
  for (UINT position = 0; position < std::size(expected); ++position) {
    const Expected& want = expected[position];
    SCOPED_TRACE(position);
    const ShownItem got = shown_item(file.submenu, position);
    if (want.text == nullptr) {
      EXPECT_NE(got.type & MFT_SEPARATOR, 0u);
      continue;
    }
    EXPECT_EQ(got.type & MFT_SEPARATOR, 0u);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ((got.state & MFS_CHECKED) != 0, want.checked);
    EXPECT_EQ((got.state & MFS_DISABLED) != 0, want.disabled);
    EXPECT_EQ(got.bitmap != nullptr, want.bitmap);
    EXPECT_EQ(got.submenu != nullptr, want.submenu);
    if (want.id != nullptr) {
      const std::string* id = bar->item_id(got.id);
      ASSERT_NE(id, nullptr);
      EXPECT_EQ(*id, want.id);
    }
  }
  const ShownItem recent = shown_item(shown_item(file.submenu, 6).submenu, 0);
  EXPECT_EQ(recent.text, L"notes.txt\tCtrl+1");
  ASSERT_NE(bar->item_id(recent.id), nullptr);
  EXPECT_EQ(*bar->item_id(recent.id), "recent-1");
  EXPECT_EQ(bar->item_id(0), nullptr);

  // The keys of the table are the commands of the items that show them.
  const std::vector<ACCEL> keys = table_of(bar->accelerators());
  ASSERT_EQ(keys.size(), 3u);
  const auto command = [&](UINT position, HMENU menu) { return shown_item(menu, position).id; };
  EXPECT_EQ(keys[0].cmd, command(0, file.submenu));
  EXPECT_EQ(keys[0].fVirt, FVIRTKEY | FCONTROL | FSHIFT);
  EXPECT_EQ(keys[0].key, 'S');
  EXPECT_EQ(keys[1].cmd, command(5, file.submenu));
  EXPECT_EQ(keys[1].fVirt, FVIRTKEY | FALT);
  EXPECT_EQ(keys[1].key, VK_F4);
  EXPECT_EQ(keys[2].cmd, recent.id);
  EXPECT_EQ(keys[2].fVirt, FVIRTKEY | FCONTROL);
  EXPECT_EQ(keys[2].key, '1');
}

TEST(MenuItems, ShortcutsBecomeTheirKeysAndLabels) {
  struct Case {
    const char* accelerator;
    const wchar_t* text;
    std::vector<std::pair<BYTE, WORD>> keys;
  };
  const Case cases[] = {
      {"CommandOrControl+Alt+Delete",
       L"Item\tCtrl+Alt+Delete",
       {{FVIRTKEY | FCONTROL | FALT, VK_DELETE}}},
      {"shift+pagedown", L"Item\tShift+PgDn", {{FVIRTKEY | FSHIFT, VK_NEXT}}},
      {"F24", L"Item\tF24", {{FVIRTKEY, VK_F24}}},
      {"Ctrl+Plus",
       L"Item\tCtrl+Plus",
       {{FVIRTKEY | FCONTROL, VK_OEM_PLUS}, {FVIRTKEY | FCONTROL, VK_ADD}}},
      {"Ctrl+,", L"Item\tCtrl+,", {{FVIRTKEY | FCONTROL, VK_OEM_COMMA}}},
      {"Alt+Up", L"Item\tAlt+Up", {{FVIRTKEY | FALT, VK_UP}}},
      {"Ctrl+Space", L"Item\tCtrl+Space", {{FVIRTKEY | FCONTROL, VK_SPACE}}},
      // Windows keeps the Windows key's shortcuts: neither shown nor bound.
      {"Super+K", L"Item", {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.accelerator);
    auto bar = MenuBar::build(Menu{"1", {text_item("item", "Item", test.accelerator)}});
    ASSERT_TRUE(bar) << bar.error_text();
    const ShownItem shown = shown_item(bar->handle(), 0);
    EXPECT_EQ(shown.text, test.text);
    std::vector<std::pair<BYTE, WORD>> keys;
    for (const ACCEL& entry : table_of(bar->accelerators())) {
      EXPECT_EQ(entry.cmd, shown.id);
      keys.emplace_back(entry.fVirt, entry.key);
    }
    EXPECT_EQ(keys, test.keys);
  }

  auto refused = MenuBar::build(Menu{"1", {text_item("item", "Item", "Ctrl+Foo")}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error_text(), "the shortcut of the menu item Item: unknown key \"Foo\"");
}

class WindowMenuTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_.open(events_, ""));
    WindowEntry entry;
    entry.label = "editor";
    auto made = Win32Window::create(platform_, entry, editor_, nullptr);
    ASSERT_TRUE(made) << made.error_text();
    window_ = std::move(*made);
    // The program's menu, as the setup hook installs it.
    ASSERT_TRUE(window_->show_menu(&program_menu_));
  }

  // The keys the user holds down, as the thread's keyboard state says.
  static void hold(std::initializer_list<int> keys) {
    BYTE state[256] = {};
    for (int key : keys) state[key] = 0x80;
    SetKeyboardState(state);
  }

  bool press(WPARAM key, bool system = false, HWND target = nullptr) {
    MSG message{};
    message.hwnd = target != nullptr ? target : window_->handle();
    message.message = system ? WM_SYSKEYDOWN : WM_KEYDOWN;
    message.wParam = key;
    message.lParam = 1;
    return platform_.translate_accelerator(message);
  }

  Win32Platform platform_{make_webview_runtime()};
  RecordingEvents events_;
  RecordingEvents::Window editor_{events_, "editor"};  // the window's
  Menu program_menu_{"10", {submenu("11", "Help", {text_item("about_page", "About", "F1")})}};
  std::unique_ptr<Win32Window> window_;
};

TEST_F(WindowMenuTest, CommandsAndShortcutsComeBackAsMenuEventsOfTheWindow) {
  const Menu page = page_menu();
  ASSERT_TRUE(window_->show_menu(&page));
  HMENU file = GetSubMenu(GetMenu(window_->handle()), 0);
  ASSERT_NE(file, nullptr);

  // A click on an item: WM_COMMAND with its number from the menu.
  SendMessageW(window_->handle(), WM_COMMAND, MAKEWPARAM(shown_item(file, 1).id, 0), 0);
  // A command number the menu never gave out, and a control's notification, are no item's.
  SendMessageW(window_->handle(), WM_COMMAND, MAKEWPARAM(0x7777, 0), 0);
  SendMessageW(window_->handle(), WM_COMMAND, MAKEWPARAM(shown_item(file, 2).id, BN_CLICKED),
               reinterpret_cast<LPARAM>(window_->handle()));

  struct Press {
    const char* name;
    std::initializer_list<int> held;
    WPARAM key;
    bool system;
    bool translated;
  };
  const Press presses[] = {
      {"Ctrl+Shift+S", {VK_CONTROL, VK_SHIFT}, 'S', false, true},
      {"S alone", {}, 'S', false, false},
      {"Ctrl+S without Shift", {VK_CONTROL}, 'S', false, false},
      {"Ctrl+1 for the item of the submenu", {VK_CONTROL}, '1', false, true},
      {"F1 of the program's menu, which the page's replaces", {}, VK_F1, false, false},
  };
  for (const Press& press_case : presses) {
    SCOPED_TRACE(press_case.name);
    hold(press_case.held);
    EXPECT_EQ(press(press_case.key, press_case.system), press_case.translated);
  }
  // Keys for a window inside the window (where the webview lives) use the window's table; keys
  // for a window of someone else's do not.
  UniqueWindow child(CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, window_->handle(),
                                     nullptr, nullptr, nullptr));
  UniqueWindow stranger(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                        nullptr, nullptr));
  ASSERT_TRUE(child && stranger);
  hold({VK_CONTROL, VK_SHIFT});
  EXPECT_TRUE(press('S', false, child.get()));
  EXPECT_FALSE(press('S', false, stranger.get()));
  hold({});
  EXPECT_EQ(
      events_.menus,
      (MenuEvents{
          {"editor", "wrap"}, {"editor", "save"}, {"editor", "recent-1"}, {"editor", "save"}}));
}

TEST_F(WindowMenuTest, ShortcutsWorkWhileTheWebviewHasTheFocus) {
  AppConfig config;
  config.identifier = "com.example.corvel.menus";
  auto address = Url::parse("https://example.com/");
  ASSERT_TRUE(address) << address.error_text();
  WindowEntry entry;
  entry.label = "editor";
  // The fake runtime writes what it did beside the profile.
  auto profile = default_profile_folder(config.identifier);
  ASSERT_TRUE(profile) << profile.error_text();
  const std::filesystem::path record = std::filesystem::path(*profile) / fake_webview2::record_name;
  std::error_code ignored;
  std::filesystem::remove(record, ignored);
  window_->create_webview(WindowRequest{entry, config, *address});
  // Made from the loop's messages: the webview is there once its first navigation is asked for.
  const ULONGLONG deadline = GetTickCount64() + 20000;
  while (window_->win32_webview().url().empty() && GetTickCount64() < deadline) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    pump();
  }
  // The keys reach the webview's own window, whose runtime offers them to the shell first.
  HWND page = FindWindowExW(window_->handle(), nullptr, fake_webview2::webview_class, nullptr);
  ASSERT_NE(page, nullptr);

  struct Press {
    const char* name;
    std::initializer_list<int> held;
    WPARAM key;
    bool handled;
  };
  const Press program_keys[] = {
      {"F1 of the program's menu", {}, VK_F1, true},
      {"a letter, the page's", {}, 'S', false},
  };
  const Press page_keys[] = {
      {"Ctrl+Shift+S of the page's menu", {VK_CONTROL, VK_SHIFT}, 'S', true},
      {"F1 of the program's menu, replaced", {}, VK_F1, false},
  };
  std::vector<std::pair<unsigned, bool>> expected_keys;  // and whether the shell used it
  const auto press_all = [&](const auto& presses) {
    for (const Press& key : presses) {
      SCOPED_TRACE(key.name);
      hold(key.held);
      SendMessageW(page, WM_KEYDOWN, key.key, 1);
      expected_keys.emplace_back(static_cast<unsigned>(key.key), key.handled);
    }
    hold({});
  };
  press_all(program_keys);
  const Menu menu = page_menu();
  ASSERT_TRUE(window_->show_menu(&menu));
  press_all(page_keys);
  pump();
  EXPECT_EQ(events_.menus, (MenuEvents{{"editor", "about_page"}, {"editor", "save"}}));
  // A key the shell used never reaches the page.
  std::vector<std::pair<unsigned, bool>> keys;
  std::ifstream lines(record);
  for (std::string line; std::getline(lines, line);) {
    const auto written = nlohmann::json::parse(line, nullptr, false);
    if (written.value("event", "") == "key") keys.emplace_back(written["key"], written["handled"]);
  }
  EXPECT_EQ(keys, expected_keys);
}

// Which menu a window shows is the core's choice (a page's in front of the program's); the window
// shows what it is given, whole, with its shortcuts, and null takes the bar away.
TEST_F(WindowMenuTest, AMenuBarIsReplacedWholeAndNullTakesItAway) {
  HMENU program = GetMenu(window_->handle());
  ASSERT_NE(program, nullptr);
  const std::string program_shown = describe_menu(program);

  const Menu page = page_menu();
  ASSERT_TRUE(window_->show_menu(&page));
  HMENU shown = GetMenu(window_->handle());
  EXPECT_NE(shown, program);
  EXPECT_NE(describe_menu(shown), program_shown);
  EXPECT_EQ(window_->accelerators() != nullptr, true);

  program_menu_.items[0].label = "Help!";
  ASSERT_TRUE(window_->show_menu(&program_menu_));
  HMENU back = GetMenu(window_->handle());
  ASSERT_NE(back, nullptr);
  EXPECT_NE(describe_menu(back).find("Help!"), std::string::npos) << describe_menu(back);
  hold({});
  EXPECT_TRUE(press(VK_F1));
  EXPECT_EQ(events_.menus, (MenuEvents{{"editor", "about_page"}}));

  // A menu the window cannot show leaves the shown one in place.
  Menu broken{"1", {text_item("x", "X", "Ctrl+Nothing")}};
  EXPECT_FALSE(window_->show_menu(&broken));
  EXPECT_EQ(GetMenu(window_->handle()), back);

  ASSERT_TRUE(window_->show_menu(nullptr));
  EXPECT_EQ(GetMenu(window_->handle()), nullptr);
  EXPECT_EQ(window_->accelerators(), nullptr);
}

TEST_F(WindowMenuTest, AContextMenuReportsTheChosenItemOrNothingWhenClosed) {
  ShowWindow(window_->handle(), SW_SHOWNORMAL);
  SetForegroundWindow(window_->handle());
  pump();
  const Menu menu{"1",
                  {text_item("cut", "Cut"), separator("2"), check_item("bold", "Bold", false),
                   text_item("gone", "Disabled", std::nullopt, false)}};
  struct Case {
    const char* name;
    std::optional<PhysicalPosition> position;
    int downs;  // 0 closes the menu
    MenuEvents events;
  };
  const Case cases[] = {
      {"the first item, at a place", PhysicalPosition{20, 30}, 1, {{"editor", "cut"}}},
      {"the third item, at the pointer", std::nullopt, 2, {{"editor", "bold"}}},
      {"closed", PhysicalPosition{5, 5}, 0, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    events_.menus.clear();
    // The menu opens from the window's next message, after the call has returned.
    EXPECT_TRUE(window_->popup(menu, test.position));
    EXPECT_TRUE(events_.menus.empty());
    queue_menu_keys(window_->handle(), test.downs);
    pump();
    EXPECT_EQ(events_.menus, test.events);
  }
}

}  // namespace
