// The Win32 command backend and windows against real windows of this process: what the page reads
// of a window after it has been moved, resized, maximised or made full-screen, of the monitors,
// the cursor and the system folders. (A label that names nothing is the core's to refuse.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "no_events.hpp"
#include "text.hpp"
#include "win32_commands.hpp"
#include "win32_platform.hpp"
#include "win32_window.hpp"

namespace {

using namespace shell;
using namespace shell::win32;

using windows_tests::NoEvents;

// A rectangle of the screen as the facts give it: a corner and a size.
struct Box {
  // The right and bottom edges lie just outside the rectangle. The wide type leaves room for a
  // 32-bit position plus a 32-bit size, which could overflow in 32 bits.
  long long left = 0;
  long long top = 0;
  long long right = 0;
  long long bottom = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

// Turns a corner and a size into edges: position (120, 80) with size 700 by 500 gives (120,
// 80)-(820, 580).
Box box(PhysicalPosition position, PhysicalSize size) {
  return {position.x, position.y, position.x + static_cast<long long>(size.width),
          position.y + static_cast<long long>(size.height)};
}

// Shared edges count as contained, so a box contains itself.
bool contains(const Box& outer, const Box& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// GoogleTest picks this up to print boxes readably when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "(" << b.left << ", " << b.top << ")-(" << b.right << ", " << b.bottom << ")";
}

// Hands the window the messages that changes of its state leave behind.
void pump() {
  MSG message;
  // The null window takes messages for all windows of this thread. PeekMessageW does not wait, so
  // the loop ends as soon as the queue is empty.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void place(HWND window, const Box& frame, UINT flags = 0) {
  // SetWindowPos wants a width and a height, so the edges are turned back into a size.
  // SWP_NOZORDER makes it ignore the null second argument, which would otherwise move the window
  // to the top.
  SetWindowPos(window, nullptr, static_cast<int>(frame.left), static_cast<int>(frame.top),
               static_cast<int>(frame.right - frame.left),
               static_cast<int>(frame.bottom - frame.top), SWP_NOZORDER | flags);
}

class CommandBackendTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform_.open(events_, "")); }

  // A window of the backend, hidden as created, labelled `entry.label`.
  HWND make_window(const WindowEntry& entry) {
    auto window = Win32Window::create(platform_, entry, events_, nullptr);
    EXPECT_TRUE(window) << window.error_text();
    if (!window) return nullptr;
    windows_.push_back(std::move(*window));
    return windows_.back()->handle();
  }

  HWND shown_window(const std::string& label) {
    WindowEntry entry;
    entry.label = label;
    HWND window = make_window(entry);
    ShowWindow(window, SW_SHOWNORMAL);
    // Showing a window posts messages, which are handled here so that later reads see a settled
    // window.
    pump();
    return window;
  }

  // The window labelled `label`, which the test made.
  Win32Window& made(std::string_view label) {
    auto found = std::find_if(windows_.begin(), windows_.end(),
                              [&](const auto& window) { return window->label() == label; });
    if (found == windows_.end()) ADD_FAILURE() << "no window " << label;
    return **found;
  }

  WindowFacts facts(std::string_view label) { return made(label).facts(); }

  Win32Platform platform_{make_webview_runtime()};
  NoEvents events_;
  // A reference into the platform, bound while the fixture is constructed and so before SetUp
  // opens the platform. It relies on platform_ being declared first.
  CommandBackend& backend_ = *platform_.command_backend();
  std::vector<std::unique_ptr<Win32Window>> windows_;  // destroyed before the platform
};

// Each case takes a new window, makes one change through the Windows API and compares the facts
// with the expected state. The boxes are derived from the primary monitor, so the test does not
// depend on a particular screen size.
TEST_F(CommandBackendTest, WindowFactsFollowTheWindowAsItIsMovedResizedAndMaximised) {
  const std::optional<MonitorFacts> primary = backend_.primary_monitor();
  ASSERT_TRUE(primary);
  const Box screen = box(primary->position, primary->size);
  const Box work = box(primary->work_area_position, primary->work_area_size);

  struct Case {
    const char* name;
    std::function<void(HWND)> change;
    std::optional<Box> frame;  // where the frame ends up, when the case says
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    bool enabled = true;
  };
  const auto placed = [](Box frame) { return [frame](HWND window) { place(window, frame); }; };
  const auto frameless = [](Box frame) {
    return [frame](HWND window) {
      // This replaces the whole style, so WS_VISIBLE has to be given again. Without it the window
      // would no longer count as visible.
      SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE));
      // Windows keeps the old frame measurements after a style change until SWP_FRAMECHANGED makes
      // it work them out again.
      place(window, frame, SWP_FRAMECHANGED);
    };
  };
  // Both boxes are offset from the work area's corner, which a taskbar at the left or top moves
  // away from the origin. This one is 700 by 500, the next 900 by 420.
  const Box small{work.left + 120, work.top + 80, work.left + 820, work.top + 580};
  const Box moved{work.left + 40, work.top + 300, work.left + 940, work.top + 720};
  // Full-screen takes two things together: no frame, and the size of the whole monitor. The two
  // rows after the full-screen one each drop one of them and must not count as full-screen.
  const Case cases[] = {
      {"moved", placed(small), small},
      {"moved again and resized", placed(moved), moved},
      {"maximised", [](HWND window) { ShowWindow(window, SW_MAXIMIZE); }, std::nullopt, true},
      {"minimised", [](HWND window) { ShowWindow(window, SW_MINIMIZE); }, std::nullopt, false,
       true},
      {"frameless over the whole monitor", frameless(screen), screen, false, false, true},
      {"frameless and smaller than the monitor", frameless(small), small},
      {"framed and as large as the monitor", placed(screen), screen},
      {"disabled", [](HWND window) { EnableWindow(window, FALSE); }, std::nullopt, false, false,
       false, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The distance from the start of the array is the row's index, giving w0, w1 and so on. The
    // loop must take its rows by reference for that. Windows of earlier rows stay alive, so a
    // repeated label would find the wrong one.
    const std::string label = std::string("w") + std::to_string(&test - cases);
    HWND window = shown_window(label);
    test.change(window);
    pump();

    const WindowFacts got = facts(label);
    EXPECT_EQ(got.maximized, test.maximized);
    EXPECT_EQ(got.minimized, test.minimized);
    EXPECT_EQ(got.fullscreen, test.fullscreen);
    EXPECT_EQ(got.enabled, test.enabled);
    // Holds for the minimised window as well: being minimised is reported separately from being
    // hidden.
    EXPECT_TRUE(got.visible);
    const Box outer = box(got.outer_position, got.outer_size);
    const Box inner = box(got.inner_position, got.inner_size);
    if (test.frame) {
      EXPECT_EQ(outer, *test.frame);
    }
    // A minimised window has no useful client area, so its inner box is not checked.
    if (!test.minimized) {
      EXPECT_TRUE(contains(outer, inner)) << inner << " in " << outer;
      EXPECT_GT(got.inner_size.width, 0u);
      EXPECT_GT(got.inner_size.height, 0u);
    }
    if (test.maximized) {
      // The client area spans the work area, below the title bar; the frame hangs over the edges.
      EXPECT_EQ(inner.left, work.left);
      EXPECT_EQ(inner.right, work.right);
      EXPECT_EQ(inner.bottom, work.bottom);
      EXPECT_TRUE(contains(outer, work)) << work << " in " << outer;
    }
    if (test.fullscreen) {
      // Without a frame the client area is the entire window, so the inner box covers the monitor
      // too.
      EXPECT_EQ(inner, screen);
    }

    ASSERT_TRUE(got.monitor);
    // All rows stay on the primary monitor, and the minimised window must still be assigned to it.
    EXPECT_EQ(box(got.monitor->position, got.monitor->size), screen);
    EXPECT_EQ(got.scale_factor, got.monitor->scale_factor);
    // The webview fills the client area.
    const WebviewFacts view = made(label).webview_facts();
    EXPECT_EQ(view.window_label, label);
    // The position is relative to the client area of the window, not to the screen, hence zero
    // wherever the window stands.
    EXPECT_EQ(view.position, (PhysicalPosition{0, 0}));
    EXPECT_EQ(view.size, got.inner_size);
  }
}

TEST_F(CommandBackendTest, WindowFactsReadTheStyleTheWindowWasMadeWith) {
  struct Case {
    const char* name;
    void (*change)(WindowEntry&);
    bool decorated, resizable, maximizable, minimizable, closable, always_on_top;
  };
  // Some settings take others with them. A window that cannot be resized cannot be maximised
  // either, and one without decorations also loses resizing, maximising and minimising but can
  // still be closed. The remaining rows change a single fact.
  const Case cases[] = {
      {"an ordinary window", [](WindowEntry&) {}, true, true, true, true, true, false},
      {"not resizable", [](WindowEntry& e) { e.resizable = false; }, true, false, false, true, true,
       false},
      {"not maximisable", [](WindowEntry& e) { e.maximizable = false; }, true, true, false, true,
       true, false},
      {"not minimisable", [](WindowEntry& e) { e.minimizable = false; }, true, true, true, false,
       true, false},
      {"not closable", [](WindowEntry& e) { e.closable = false; }, true, true, true, true, false,
       false},
      {"always on top", [](WindowEntry& e) { e.always_on_top = true; }, true, true, true, true,
       true, true},
      {"without decorations", [](WindowEntry& e) { e.decorations = false; }, false, false, false,
       false, true, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    WindowEntry entry;
    entry.label = std::string("w") + std::to_string(&test - cases);
    test.change(entry);
    // The window is made but not shown, because the facts come from its style and the last check
    // wants it still hidden.
    ASSERT_TRUE(make_window(entry));

    const WindowFacts got = facts(entry.label);
    EXPECT_EQ(got.decorated, test.decorated);
    EXPECT_EQ(got.resizable, test.resizable);
    EXPECT_EQ(got.maximizable, test.maximizable);
    EXPECT_EQ(got.minimizable, test.minimizable);
    EXPECT_EQ(got.closable, test.closable);
    EXPECT_EQ(got.always_on_top, test.always_on_top);
    EXPECT_FALSE(got.visible);  // windows are created hidden
  }
}

TEST_F(CommandBackendTest, TheTitleComesBackAsUtf8) {
  HWND window = shown_window("main");
  // The second title has characters of two and three bytes in UTF-8, which a conversion through
  // the system code page could lose. The empty one must come back as empty text.
  for (const std::string title : {"Corvel", "Ærø — ✓ 雪", ""}) {
    SetWindowTextW(window, widen(title).c_str());
    EXPECT_EQ(facts("main").title, title);
  }
}

TEST_F(CommandBackendTest, FocusFollowsTheForegroundWindow) {
  HWND first = shown_window("first");
  HWND second = shown_window("second");
  // Going back to the first window shows that focus is also regained, not just passed on once.
  for (HWND window : {first, second, first}) {
    // Windows may refuse to bring a window to the front, and the checks below would then mean
    // nothing, so the test stops here.
    ASSERT_TRUE(SetForegroundWindow(window));
    pump();
    EXPECT_EQ(facts("first").focused, window == first);
    EXPECT_EQ(facts("second").focused, window == second);
  }
}

// The test changes a real setting of the user who runs it. The old value is read first and written
// back at the end, or deleted again if there was none.
TEST_F(CommandBackendTest, TheThemeIsTheUsersChoiceForApplications) {
  const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  DWORD saved = 0;
  DWORD size = sizeof(saved);
  // False when the value is missing or is not a DWORD, since the call accepts that type alone.
  const bool had_value = RegGetValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme",
                                      RRF_RT_REG_DWORD, nullptr, &saved, &size) == ERROR_SUCCESS;
  // No value means deleting the entry, which is how a system looks where the choice was never
  // made.
  const auto set = [&](std::optional<DWORD> value) {
    if (value) {
      RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &*value,
                      sizeof(DWORD));
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
    }
  };
  shown_window("main");

  struct Case {
    std::optional<DWORD> apps_use_light_theme;
    std::optional<Theme> theme;
  };
  // An absent value must give no theme at all, not a default of light or dark.
  const Case cases[] = {{std::nullopt, std::nullopt}, {0, Theme::dark}, {1, Theme::light}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.apps_use_light_theme ? std::to_string(*test.apps_use_light_theme) : "unset");
    set(test.apps_use_light_theme);
    // The window was created before the loop, so the theme has to be read anew on each request. A
    // mismatch does not end the test here, which lets the loop go on to the line that restores the
    // setting.
    EXPECT_EQ(facts("main").theme, test.theme);
  }
  set(had_value ? std::optional<DWORD>(saved) : std::nullopt);
}

TEST_F(CommandBackendTest, ToggleMaximizeMaximisesAndRestoresTheWindow) {
  HWND window = shown_window("main");
  // A known normal place of 600 by 400, to which the second toggle has to return the window.
  place(window, {100, 100, 700, 500});
  pump();
  const WindowFacts before = facts("main");
  ASSERT_FALSE(before.maximized);

  ASSERT_TRUE(made("main").toggle_maximize());
  pump();
  EXPECT_TRUE(facts("main").maximized);

  ASSERT_TRUE(made("main").toggle_maximize());
  pump();
  const WindowFacts after = facts("main");
  EXPECT_FALSE(after.maximized);
  // Compares the whole outer box, so position and size must both be restored.
  EXPECT_EQ(box(after.outer_position, after.outer_size),
            box(before.outer_position, before.outer_size));
}

// No setting turns the developer tools on in this build: the toggle refuses and changes nothing.
TEST_F(CommandBackendTest, TheDeveloperToolsAreOff) {
  shown_window("main");
  EXPECT_EQ(made("main").toggle_devtools().error_text(), "developer tools are off in this webview");
  EXPECT_FALSE(facts("main").maximized);
}

TEST_F(CommandBackendTest, MonitorsIncludeThePrimaryOne) {
  const std::vector<MonitorFacts> monitors = backend_.monitors();
  ASSERT_FALSE(monitors.empty());
  for (const MonitorFacts& monitor : monitors) {
    SCOPED_TRACE(monitor.name.value_or("(no name)"));
    EXPECT_TRUE(monitor.name && !monitor.name->empty());
    EXPECT_GT(monitor.size.width, 0u);
    EXPECT_GT(monitor.size.height, 0u);
    EXPECT_GT(monitor.scale_factor, 0.0);
    // The work area may equal the monitor, as on one without a taskbar, but must not reach beyond
    // it.
    EXPECT_TRUE(contains(box(monitor.position, monitor.size),
                         box(monitor.work_area_position, monitor.work_area_size)));
  }

  const std::optional<MonitorFacts> primary = backend_.primary_monitor();
  ASSERT_TRUE(primary);
  // Windows puts the primary monitor's top-left corner at the origin of the screen.
  EXPECT_EQ(primary->position, (PhysicalPosition{0, 0}));
  const auto same = [&](const MonitorFacts& monitor) {
    return monitor.name == primary->name && monitor.position == primary->position &&
           monitor.size == primary->size;
  };
  // Exactly one match: the primary monitor must be in the list and must not be there twice.
  EXPECT_EQ(std::count_if(monitors.begin(), monitors.end(), same), 1);
}

TEST_F(CommandBackendTest, TheCursorPositionIsWhereTheCursorWasPut) {
  const std::optional<MonitorFacts> primary = backend_.primary_monitor();
  ASSERT_TRUE(primary);
  const PhysicalPosition corner = primary->work_area_position;
  // The far edges are exclusive, so the last pixel is one less: a work area 1920 wide from 0 ends
  // at x = 1919. One pixel further, Windows could move the cursor back onto the screen.
  const PhysicalPosition far_corner{
      corner.x + static_cast<std::int32_t>(primary->work_area_size.width) - 1,
      corner.y + static_cast<std::int32_t>(primary->work_area_size.height) - 1};
  // The cursor belongs to the user's session, so its place is kept here and restored after the
  // loop.
  POINT saved{};
  GetCursorPos(&saved);
  for (const PhysicalPosition& point :
       {corner, PhysicalPosition{corner.x + 10, corner.y + 20}, far_corner}) {
    SCOPED_TRACE(std::to_string(point.x) + ", " + std::to_string(point.y));
    ASSERT_TRUE(SetCursorPos(point.x, point.y));
    auto got = backend_.cursor_position();
    ASSERT_TRUE(got) << got.error_text();
    EXPECT_EQ(*got, point);
  }
  SetCursorPos(saved.x, saved.y);
}

TEST_F(CommandBackendTest, KnownFoldersAreExistingAbsoluteFolders) {
  struct Case {
    const char* name;
    SystemFolder folder;
  };
  const Case cases[] = {
      {"audio", SystemFolder::audio},
      {"cache", SystemFolder::cache},
      {"config", SystemFolder::config},
      {"data", SystemFolder::data},
      {"local_data", SystemFolder::local_data},
      {"desktop", SystemFolder::desktop},
      {"document", SystemFolder::document},
      {"download", SystemFolder::download},
      {"font", SystemFolder::font},
      {"home", SystemFolder::home},
      {"picture", SystemFolder::picture},
      {"public", SystemFolder::public_share},
      {"resource", SystemFolder::resource},
      {"executable", SystemFolder::executable},
      {"temp", SystemFolder::temp},
      {"template", SystemFolder::template_folder},
      {"video", SystemFolder::video},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto folder = backend_.folder(test.folder);
    ASSERT_TRUE(folder) << folder.error_text();
    const std::filesystem::path path(widen(*folder));
    EXPECT_TRUE(path.is_absolute()) << *folder;
    EXPECT_TRUE(std::filesystem::is_directory(path)) << *folder;
    // Joined with a name by the path group, a trailing separator would double.
    EXPECT_TRUE(path.has_filename()) << *folder;
  }

  // The resource and executable folders hold this program; the temp folder is the one the
  // library knows.
  const std::filesystem::path program(widen(__argv[0]));
  for (SystemFolder own : {SystemFolder::resource, SystemFolder::executable}) {
    // Just the file name of the program is used, because argv[0] may be a relative path.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(widen(*backend_.folder(own))) /
                                        program.filename()));
  }
  EXPECT_EQ((std::filesystem::path(widen(*backend_.folder(SystemFolder::temp))) / L"").wstring(),
            (std::filesystem::temp_directory_path() / L"").wstring());
}

// The one folder that the table above does not ask for. It must be refused with a message naming
// the folder, not answered with an empty path.
TEST_F(CommandBackendTest, AFolderWindowsDoesNotHaveGivesAnErrorThatNamesIt) {
  auto got = backend_.folder(SystemFolder::runtime);
  ASSERT_FALSE(got) << *got;
  EXPECT_NE(got.error_text().find("the runtime folder"), std::string::npos) << got.error_text();
}

}  // namespace
