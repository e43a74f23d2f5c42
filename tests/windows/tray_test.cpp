// Tray icons of the Win32 backend in this process, against the notification area of Wine's
// desktop: what Windows knows of each icon as it is shown, changed, hidden and removed, the
// callback messages as tray events, and the icon's menu on a click.
#include <gtest/gtest.h>
#include <windows.h>
// After <windows.h>, whose types it needs.
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "recording_events.hpp"
#include "tray_icons.hpp"
#include "win32_commands.hpp"
#include "win32_platform.hpp"

namespace {

using namespace shell;
using namespace shell::win32;
using windows_tests::MenuEvents;
using windows_tests::RecordingEvents;

// Whether the notification area holds the icon: only an icon it holds can be modified.
bool in_notification_area(HWND window, UINT id) {
  // Only the window handle and id are filled in, and that pair names the icon. With no flag set in
  // uFlags the modify call changes nothing, so asking leaves the icon as it was.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window;
  data.uID = id;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// Builds side * side opaque pixels of four bytes each: square(16, 200) gives 256 pixels, or 1024
// bytes. The result is unwrapped without a check, so the call must describe a valid image.
Image square(std::uint32_t side, std::uint8_t red) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t i = 0; i < side * side; ++i) rgba.insert(rgba.end(), {red, 0, 0, 255});
  return Image::from_rgba(side, side, std::move(rgba)).value();
}

MenuItem text_item(std::string id, std::string label) {
  MenuItem item;
  item.id = std::move(id);
  item.label = std::move(label);
  return item;
}

// Handles what is queued for this thread's windows and returns once the queue is empty, without
// waiting for more. Characters that TranslateMessage posts for a key are picked up by the same
// loop.
void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

class TrayTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_.open(events_, ""));
    auto made = TrayIcons::create(platform_.instance(), events_);
    ASSERT_TRUE(made) << made.error_text();
    tray_ = std::move(*made);
  }

  // What Explorer sends about the icon `id` with version 4.
  void report(UINT event, UINT id, int x = 0, int y = 0) {
    // SendMessageW to a window of the same thread runs its procedure before returning, so the
    // recorded events can be checked right after this call. Each coordinate is cut to 16 bits: y =
    // -20 travels as 0xFFEC, and the receiver has to extend the sign to get -20 back.
    SendMessageW(tray_->window(), TrayIcons::callback_message, MAKEWPARAM(x, y),
                 MAKELPARAM(event, id));
  }

  static TrayState state(std::string key) {
    TrayState made;
    made.key = std::move(key);
    made.icon = square(16, 200);
    made.tooltip = "Corvel";
    return made;
  }

  Win32Platform platform_{make_webview_runtime()};
  RecordingEvents events_;
  // Declared last so that it is destroyed first, while the platform and the event recorder it was
  // created with still exist.
  std::unique_ptr<TrayIcons> tray_;
};

TEST_F(TrayTest, AnIconIsShownChangedHiddenAndRemovedWithTheSameId) {
  TrayState first = state("tray-1");
  first.icon = square(48, 10);  // made the notification area's size
  first.title = "kept, shown nowhere";
  ASSERT_TRUE(tray_->show(first));
  const TrayIcons::Icon* icon = tray_->find("tray-1");
  ASSERT_NE(icon, nullptr);
  // Copied out because the later steps compare against it after the icon has been changed, hidden
  // and removed.
  const UINT id = icon->id;
  EXPECT_TRUE(icon->in_notification_area);
  EXPECT_TRUE(in_notification_area(tray_->window(), id));
  EXPECT_EQ(icon->state.title, "kept, shown nowhere");
  ICONINFO info{};
  // GetIconInfo hands out new copies of both bitmaps, which the caller must delete. The size is
  // therefore read from the colour bitmap before the two DeleteObject calls.
  ASSERT_TRUE(GetIconInfo(icon->image.get(), &info));
  BITMAP color{};
  GetObjectW(info.hbmColor, sizeof(color), &color);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  EXPECT_EQ(color.bmWidth, GetSystemMetrics(SM_CXSMICON));

  TrayState second = state("tray-2");
  ASSERT_TRUE(tray_->show(second));
  ASSERT_NE(tray_->find("tray-2"), nullptr);
  EXPECT_NE(tray_->find("tray-2")->id, id);

  // The steps build on each other, since every change is made to the same `first`. "hidden" starts
  // from a state that already lacks icon and tooltip, and "visible again" brings back an icon with
  // neither, so reordering the steps changes what they test.
  struct Step {
    const char* name;
    void (*change)(TrayState&);
    bool shown;
  };
  const Step steps[] = {
      {"a new tooltip and icon",
       [](TrayState& s) {
         s.tooltip = "Two";
         s.icon = square(16, 90);
       },
       true},
      {"no icon and no tooltip",
       [](TrayState& s) {
         s.icon.reset();
         s.tooltip.reset();
       },
       true},
      {"hidden", [](TrayState& s) { s.visible = false; }, false},
      {"hidden again", [](TrayState& s) { s.visible = false; }, false},
      {"visible again", [](TrayState& s) { s.visible = true; }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(first);
    ASSERT_TRUE(tray_->show(first));
    icon = tray_->find("tray-1");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->id, id);
    EXPECT_EQ(icon->in_notification_area, step.shown);
    EXPECT_EQ(in_notification_area(tray_->window(), id), step.shown);
    EXPECT_EQ(icon->state.tooltip, first.tooltip);
    // The image follows the state alone, not whether the icon is shown: it is gone from the second
    // step on, also while the icon is hidden.
    EXPECT_EQ(icon->image.get() != nullptr, first.icon.has_value());
  }

  // A state the backend cannot show leaves the icon as it was.
  TrayState broken = first;
  // "Ctrl+Nothing" names no key, so the menu cannot be built and show() has to fail. The change is
  // made in a copy, which keeps `first` equal to what is on display.
  MenuItem wrong_key = text_item("x", "X");
  wrong_key.accelerator = "Ctrl+Nothing";
  broken.menu = Menu{"1", {wrong_key}};
  EXPECT_FALSE(tray_->show(broken));
  EXPECT_FALSE(tray_->find("tray-1")->menu);
  EXPECT_TRUE(in_notification_area(tray_->window(), id));

  tray_->remove("tray-1");
  EXPECT_EQ(tray_->find("tray-1"), nullptr);
  EXPECT_FALSE(in_notification_area(tray_->window(), id));
  tray_->remove("tray-1");  // nothing to remove
  EXPECT_TRUE(in_notification_area(tray_->window(), tray_->find("tray-2")->id));

  // Gone with their owner.
  const HWND window = tray_->window();
  // Window and id are read before the reset, as afterwards there is no object left to ask.
  const UINT left = tray_->find("tray-2")->id;
  tray_.reset();
  EXPECT_FALSE(in_notification_area(window, left));
}

TEST_F(TrayTest, CallbackMessagesBecomeTrayEventsOfTheIcon) {
  // With this off, and no menu in the state, the button messages below yield tray events only.
  TrayState shown = state("tray-events");
  shown.show_menu_on_left_click = false;
  ASSERT_TRUE(tray_->show(shown));
  const UINT id = tray_->find("tray-events")->id;

  // Moving, entering and leaving involve no button, yet the event still carries values for it:
  // left and up are expected there. A double click is also reported as up.
  struct Case {
    UINT message;
    TrayEventKind kind;
    MouseButton button;
    MouseButtonState state;
  };
  using K = TrayEventKind;
  using B = MouseButton;
  using S = MouseButtonState;
  const Case cases[] = {
      {WM_LBUTTONDOWN, K::click, B::left, S::down},
      {WM_LBUTTONUP, K::click, B::left, S::up},
      {WM_RBUTTONDOWN, K::click, B::right, S::down},
      {WM_RBUTTONUP, K::click, B::right, S::up},
      {WM_MBUTTONUP, K::click, B::middle, S::up},
      {WM_LBUTTONDBLCLK, K::double_click, B::left, S::up},
      {WM_RBUTTONDBLCLK, K::double_click, B::right, S::up},
      {WM_MOUSEMOVE, K::move, B::left, S::up},
      {NIN_POPUPOPEN, K::enter, B::left, S::up},
      {NIN_POPUPCLOSE, K::leave, B::left, S::up},
  };
  int x = 100;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.message);
    events_.trays.clear();
    // A new position for each case, from 107 to 170 in steps of 7, so a position left over from
    // the previous message would not match.
    x += 7;
    report(test.message, id, x, -20);  // a monitor left of or above the primary one
    ASSERT_EQ(events_.trays.size(), 1u);
    const TrayEvent& got = events_.trays[0];
    EXPECT_EQ(got.key, "tray-events");
    EXPECT_EQ(got.kind, test.kind);
    EXPECT_EQ(got.button, test.button);
    EXPECT_EQ(got.button_state, test.state);
    EXPECT_EQ(got.position, (PhysicalPosition{x, -20}));
  }

  // Notifications that are no event of the page's, and messages about no icon of ours.
  events_.trays.clear();
  report(NIN_SELECT, id);
  // This message would be a click for a known icon; only the id, which belongs to none, keeps it
  // from being reported.
  report(WM_LBUTTONUP, id + 100);
  EXPECT_TRUE(events_.trays.empty());
  EXPECT_TRUE(events_.menus.empty());
}

TEST_F(TrayTest, TheMenuOpensOnAClickAndItsChoiceIsAMenuEventOfNoWindow) {
  TrayState shown = state("tray-menu");
  shown.menu = Menu{"1", {text_item("open", "Open"), text_item("quit", "Quit")}};
  ASSERT_TRUE(tray_->show(shown));
  const UINT id = tray_->find("tray-menu")->id;

  struct Case {
    const char* name;
    bool menu_on_left;
    UINT message;
    int downs;  // keys waiting for the menu; a menu that does not open leaves them
    MenuEvents menus;
  };
  const Case cases[] = {
      {"left click, menu on left click", true, WM_LBUTTONUP, 2, {{std::nullopt, "quit"}}},
      {"left click, no menu on left click", false, WM_LBUTTONUP, 1, {}},
      {"context menu (right click)", false, WM_CONTEXTMENU, 1, {{std::nullopt, "open"}}},
      {"context menu closed", true, WM_CONTEXTMENU, 0, {}},
      {"right button up alone", true, WM_RBUTTONUP, 1, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    shown.show_menu_on_left_click = test.menu_on_left;
    ASSERT_TRUE(tray_->show(shown));
    ASSERT_EQ(tray_->find("tray-menu")->id, id);
    events_.menus.clear();
    // The keys are queued before the click because an open menu runs its own message loop, and
    // report() returns only when that menu has closed. The first Down selects the first item, so
    // two of them and Return choose "quit", while one chooses "open".
    for (int i = 0; i < test.downs; ++i) PostMessageW(tray_->window(), WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(tray_->window(), WM_KEYDOWN, test.downs == 0 ? VK_ESCAPE : VK_RETURN, 0);
    report(test.message, id, 300, 300);
    // Where no menu opened, the keys are still queued; they are used up here so that they cannot
    // steer the menu of the next case.
    pump();
    EXPECT_EQ(events_.menus, test.menus);
  }

  // A handler that removes the icon while it reports a click: nothing opens, nothing breaks.
  events_.on_tray_event = [this](const TrayEvent& event) { tray_->remove(event.key); };
  // With the menu and this setting in place a left click would open it, so the empty list below
  // shows that the removal stopped it.
  shown.show_menu_on_left_click = true;
  ASSERT_TRUE(tray_->show(shown));
  events_.menus.clear();
  // Should a menu open after all, Escape closes it and the test fails on its checks instead of
  // hanging in the menu's loop.
  PostMessageW(tray_->window(), WM_KEYDOWN, VK_ESCAPE, 0);
  report(WM_LBUTTONUP, id);
  pump();
  EXPECT_EQ(tray_->find("tray-menu"), nullptr);
  EXPECT_TRUE(events_.menus.empty());
}

TEST(TrayBackend, TheCommandBackendShowsAndRemovesIconsByKey) {
  Win32Platform platform(make_webview_runtime());
  RecordingEvents events;
  ASSERT_TRUE(platform.open(events, ""));
  // The cast is unchecked and relies on this platform's command backend being a
  // Win32CommandBackend.
  auto& backend = static_cast<Win32CommandBackend&>(*platform.command_backend());
  // The icons' owner does not exist until the first show_tray(), so the removal that follows has
  // to cope with there being none.
  EXPECT_EQ(backend.tray_icons(), nullptr);
  backend.remove_tray("none");  // before any icon: nothing happens

  TrayState tray;
  tray.key = "k";
  tray.tooltip = "Tip";
  ASSERT_TRUE(backend.show_tray(tray));
  ASSERT_NE(backend.tray_icons(), nullptr);
  const TrayIcons::Icon* icon = backend.tray_icons()->find("k");
  ASSERT_NE(icon, nullptr);
  const UINT id = icon->id;
  EXPECT_TRUE(in_notification_area(backend.tray_icons()->window(), id));
  backend.remove_tray("k");
  EXPECT_EQ(backend.tray_icons()->find("k"), nullptr);
  // Removing the last icon keeps the owner and its window, which both of these checks go through.
  EXPECT_FALSE(in_notification_area(backend.tray_icons()->window(), id));
}

}  // namespace
