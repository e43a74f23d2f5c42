// The command groups' reads, done with plain Win32 calls on the loop thread: monitors, the
// cursor and folders; and a window's facts, which Win32Window gives.
#include "win32_commands.hpp"

#include "win32_platform.hpp"
// After <windows.h> (through win32_platform.hpp), whose types they need.
#include <shellscalingapi.h>
#include <shlobj.h>

#include "handles.hpp"
#include "images.hpp"
#include "native_errors.hpp"
#include "text.hpp"
#include "webview_options.hpp"
#include "win32_window.hpp"

namespace shell::win32 {
namespace {

bool has(DWORD bits, DWORD flags) { return (bits & flags) == flags; }

PhysicalPosition top_left(const RECT& rect) { return {rect.left, rect.top}; }

std::uint32_t extent(LONG from, LONG to) {
  return to > from ? static_cast<std::uint32_t>(to - from) : 0u;
}

PhysicalSize size_of(const RECT& rect) {
  return {extent(rect.left, rect.right), extent(rect.top, rect.bottom)};
}

// A DPI of 0 comes from a window or monitor that is gone: counted as the default 96.
double scale_of(UINT dpi) {
  return dpi == 0 ? 1.0 : static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
}

// GetDpiForMonitor is in shcore, which the backend does not link: it is looked up for the length
// of one query, and where it is missing every monitor has the system's DPI.
class MonitorDpi {
 public:
  MonitorDpi() : shcore_(LoadLibraryW(L"shcore.dll")) {
    FARPROC found = shcore_ ? GetProcAddress(shcore_.get(), "GetDpiForMonitor") : nullptr;
    if (found != nullptr) {
      get_dpi_ = reinterpret_cast<GetDpi>(reinterpret_cast<void (*)()>(found));
    }
  }

  UINT operator()(HMONITOR monitor) const {
    UINT x = 0;
    UINT y = 0;
    if (get_dpi_ != nullptr && SUCCEEDED(get_dpi_(monitor, MDT_EFFECTIVE_DPI, &x, &y)) && x != 0) {
      return x;
    }
    return GetDpiForSystem();
  }

 private:
  using GetDpi = decltype(&GetDpiForMonitor);
  UniqueModule shcore_;
  GetDpi get_dpi_ = nullptr;
};

std::optional<MONITORINFOEXW> monitor_info(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return info;
}

MonitorFacts monitor_facts(HMONITOR monitor, const MONITORINFOEXW& info, const MonitorDpi& dpi) {
  MonitorFacts facts;
  if (info.szDevice[0] != L'\0') facts.name = narrow(info.szDevice);
  facts.position = top_left(info.rcMonitor);
  facts.size = size_of(info.rcMonitor);
  facts.work_area_position = top_left(info.rcWork);
  facts.work_area_size = size_of(info.rcWork);
  facts.scale_factor = scale_of(dpi(monitor));
  return facts;
}

std::vector<HMONITOR> monitor_handles() {
  std::vector<HMONITOR> monitors;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, RECT*, LPARAM found) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(found)->push_back(monitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

std::string title_of(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, title.data(), length + 1);
  title.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0u);
  return narrow(title);
}

// Full screen is a frameless popup that covers its whole monitor; a maximised window covers only
// the work area, with its frame hanging over the edges.
bool covers_its_monitor(HWND window, DWORD style, const RECT& frame) {
  if (!has(style, WS_POPUP)) return false;
  auto info = monitor_info(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
  if (!info) return false;
  const RECT& screen = info->rcMonitor;
  return frame.left <= screen.left && frame.top <= screen.top && frame.right >= screen.right &&
         frame.bottom >= screen.bottom;
}

// The close button and Alt+F4 follow the system menu's Close item: greyed or removed, the user
// cannot close the window. A frameless window has no system menu and closes with Alt+F4.
bool closable(HWND window) {
  HMENU menu = GetSystemMenu(window, FALSE);
  if (menu == nullptr) return true;
  const UINT state = GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND);
  return state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)) == 0;
}

// The user's choice for applications in Settings > Personalisation > Colours; older systems have
// no such choice and give no theme.
std::optional<Theme> apps_theme() {
  constexpr wchar_t key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  DWORD light = 0;
  DWORD size = sizeof(light);
  if (RegGetValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return light == 0 ? Theme::dark : Theme::light;
}

Result<std::string> known_folder(const KNOWNFOLDERID& id, std::string_view name) {
  wchar_t* raw = nullptr;
  HRESULT found = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  CoTaskString path(raw);  // owned even when the call failed
  if (FAILED(found) || !path) {
    return from_hresult(found, "the " + std::string(name) + " folder is not set here");
  }
  return narrow(path.get());
}

// GetTempPathW ends the folder with a backslash; the other folders have none.
Result<std::string> temp_folder() {
  std::wstring path(MAX_PATH + 1, L'\0');
  const DWORD length = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
  if (length == 0 || length > path.size()) {
    return from_last_error("the temp folder is not known");
  }
  path.resize(length);
  // The folder itself, without the separator after it; a drive's root keeps its own.
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return narrow(path);
}

}  // namespace

WindowFacts window_facts(HWND window) {
  RECT frame{};
  RECT client{};
  POINT origin{0, 0};
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  ClientToScreen(window, &origin);
  const auto style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));

  WindowFacts facts;
  facts.title = title_of(window);
  facts.inner_position = {origin.x, origin.y};
  facts.outer_position = top_left(frame);
  facts.inner_size = size_of(client);
  facts.outer_size = size_of(frame);
  facts.scale_factor = scale_of(GetDpiForWindow(window));
  facts.maximized = IsZoomed(window) != FALSE;
  facts.minimized = IsIconic(window) != FALSE;
  facts.fullscreen = covers_its_monitor(window, style, frame);
  facts.focused = GetForegroundWindow() == window;
  facts.visible = IsWindowVisible(window) != FALSE;
  facts.decorated = has(style, WS_CAPTION);
  facts.resizable = has(style, WS_THICKFRAME);
  facts.maximizable = has(style, WS_MAXIMIZEBOX);
  facts.minimizable = has(style, WS_MINIMIZEBOX);
  facts.closable = closable(window);
  facts.always_on_top = has(ex_style, WS_EX_TOPMOST);
  facts.enabled = IsWindowEnabled(window) != FALSE;
  facts.theme = apps_theme();
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  if (auto info = monitor_info(monitor)) {
    facts.monitor = monitor_facts(monitor, *info, MonitorDpi());
  }
  return facts;
}

PhysicalSize client_size(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return size_of(client);
}

std::vector<MonitorFacts> Win32CommandBackend::monitors() const {
  const MonitorDpi dpi;
  std::vector<MonitorFacts> monitors;
  for (HMONITOR monitor : monitor_handles()) {
    if (auto info = monitor_info(monitor)) monitors.push_back(monitor_facts(monitor, *info, dpi));
  }
  return monitors;
}

std::optional<MonitorFacts> Win32CommandBackend::primary_monitor() const {
  const MonitorDpi dpi;
  for (HMONITOR monitor : monitor_handles()) {
    auto info = monitor_info(monitor);
    if (info && (info->dwFlags & MONITORINFOF_PRIMARY) != 0) {
      return monitor_facts(monitor, *info, dpi);
    }
  }
  return std::nullopt;
}

Result<PhysicalPosition> Win32CommandBackend::cursor_position() const {
  POINT point{};
  if (!GetCursorPos(&point)) return from_last_error("cannot read the cursor position");
  return PhysicalPosition{point.x, point.y};
}

Result<std::string> Win32CommandBackend::folder(SystemFolder folder) const {
  switch (folder) {
    case SystemFolder::audio:
      return known_folder(FOLDERID_Music, "audio");
    case SystemFolder::cache:
      return known_folder(FOLDERID_LocalAppData, "cache");
    case SystemFolder::config:
      return known_folder(FOLDERID_RoamingAppData, "config");
    case SystemFolder::data:
      return known_folder(FOLDERID_RoamingAppData, "data");
    case SystemFolder::local_data:
      return known_folder(FOLDERID_LocalAppData, "local_data");
    case SystemFolder::desktop:
      return known_folder(FOLDERID_Desktop, "desktop");
    case SystemFolder::document:
      return known_folder(FOLDERID_Documents, "document");
    case SystemFolder::download:
      return known_folder(FOLDERID_Downloads, "download");
    case SystemFolder::font:
      return known_folder(FOLDERID_Fonts, "font");
    case SystemFolder::home:
      return known_folder(FOLDERID_Profile, "home");
    case SystemFolder::picture:
      return known_folder(FOLDERID_Pictures, "picture");
    case SystemFolder::public_share:
      return known_folder(FOLDERID_Public, "public");
    case SystemFolder::template_folder:
      return known_folder(FOLDERID_Templates, "template");
    case SystemFolder::video:
      return known_folder(FOLDERID_Videos, "video");
    case SystemFolder::temp:
      return temp_folder();
    case SystemFolder::resource:
    case SystemFolder::executable:
      // The folder of the running executable; the program packages no resources elsewhere.
      if (auto own = program_folder(); !own) {
        return own.error();
      } else {
        return narrow(*own);
      }
    // Windows keeps no folder per login session.
    case SystemFolder::runtime:
      return Error{ErrorKind::not_found, "the runtime folder does not exist on Windows"};
  }
  return Error{ErrorKind::not_found, "unknown folder"};
}

}  // namespace shell::win32

namespace shell::win32 {

Win32CommandBackend::~Win32CommandBackend() = default;

Result<Image> Win32CommandBackend::decode_image(std::span<const std::uint8_t> bytes) const {
  return win32::decode_image(bytes);
}

Status Win32CommandBackend::show_tray(const TrayState& tray) {
  if (!tray_icons_) {
    auto made = TrayIcons::create(platform_.instance(), platform_.events());
    if (!made) return made.error();
    tray_icons_ = std::move(*made);
  }
  return tray_icons_->show(tray);
}

void Win32CommandBackend::remove_tray(std::string_view key) {
  if (tray_icons_) tray_icons_->remove(key);
}

}  // namespace shell::win32
