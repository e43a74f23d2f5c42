#include "tray_icons.hpp"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <optional>

#include "images.hpp"
#include "native_errors.hpp"
#include "text.hpp"
#include "window_owner.hpp"

namespace shell::win32 {
namespace {

constexpr wchar_t tray_class[] = L"CorvelShellTray";

// What the user did, as the icon reports it with version 4: LOWORD(lParam) is the event,
// HIWORD(lParam) the icon's id and wParam the pointer's place on the screen.
std::optional<TrayEvent> tray_event(UINT event) {
  const auto click = [](MouseButton button, MouseButtonState state) {
    TrayEvent made;
    made.kind = TrayEventKind::click;
    made.button = button;
    made.button_state = state;
    return made;
  };
  const auto double_click = [](MouseButton button) {
    TrayEvent made;
    made.kind = TrayEventKind::double_click;
    made.button = button;
    return made;
  };
  const auto of_kind = [](TrayEventKind kind) {
    TrayEvent made;
    made.kind = kind;
    return made;
  };
  switch (event) {
    case WM_LBUTTONDOWN:
      return click(MouseButton::left, MouseButtonState::down);
    case WM_LBUTTONUP:
      return click(MouseButton::left, MouseButtonState::up);
    case WM_RBUTTONDOWN:
      return click(MouseButton::right, MouseButtonState::down);
    case WM_RBUTTONUP:
      return click(MouseButton::right, MouseButtonState::up);
    case WM_MBUTTONDOWN:
      return click(MouseButton::middle, MouseButtonState::down);
    case WM_MBUTTONUP:
      return click(MouseButton::middle, MouseButtonState::up);
    case WM_LBUTTONDBLCLK:
      return double_click(MouseButton::left);
    case WM_RBUTTONDBLCLK:
      return double_click(MouseButton::right);
    case WM_MBUTTONDBLCLK:
      return double_click(MouseButton::middle);
    case WM_MOUSEMOVE:
      return of_kind(TrayEventKind::move);
    // The pointer came to rest on the icon, and left it.
    case NIN_POPUPOPEN:
      return of_kind(TrayEventKind::enter);
    case NIN_POPUPCLOSE:
      return of_kind(TrayEventKind::leave);
    default:
      return std::nullopt;
  }
}

// The small icon size of the notification area.
std::uint32_t icon_side() {
  return static_cast<std::uint32_t>(std::max(GetSystemMetrics(SM_CXSMICON), 1));
}

}  // namespace

ATOM TrayIcons::register_class(HINSTANCE instance) {
  WNDCLASSEXW klass{};
  klass.cbSize = sizeof(klass);
  klass.lpfnWndProc = procedure;
  klass.hInstance = instance;
  klass.lpszClassName = tray_class;
  return RegisterClassExW(&klass);
}

Result<std::unique_ptr<TrayIcons>> TrayIcons::create(HINSTANCE instance, PlatformEvents& events) {
  std::unique_ptr<TrayIcons> icons(new TrayIcons(events));
  // Never shown; WS_EX_TOOLWINDOW keeps it off the taskbar should anything show it.
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, tray_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, instance, icons.get());
  if (window == nullptr) return from_last_error("cannot create the tray's window");
  icons->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  return icons;
}

TrayIcons::~TrayIcons() {
  lease_.end();
  for (auto& [key, icon] : icons_) {
    if (icon.in_notification_area) (void)notify(NIM_DELETE, icon);
  }
  if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

const TrayIcons::Icon* TrayIcons::find(std::string_view key) const {
  auto found = icons_.find(key);
  return found == icons_.end() ? nullptr : &found->second;
}

Status TrayIcons::show(const TrayState& state) {
  // Everything is made before the icon changes, so a refused state leaves the shown one alone.
  UniqueIcon image;
  if (state.icon) {
    auto made = make_icon(scaled_to_fit(*state.icon, icon_side()));
    if (!made) return errors::because("cannot show the tray icon", made.error());
    image = std::move(*made);
  }
  std::shared_ptr<const MenuBar> menu;
  if (state.menu) {
    auto built = MenuBar::build(*state.menu, MenuBar::Kind::popup);
    if (!built) return errors::because("cannot show the tray icon's menu", built.error());
    menu = std::make_shared<const MenuBar>(std::move(*built));
  }
  auto found = icons_.find(state.key);
  if (found == icons_.end()) {
    // HIWORD(lParam) carries the id.
    if (next_id_ > 0xFFFF) return errors::platform("too many tray icons");
    found = icons_.emplace(state.key, Icon{}).first;
    found->second.id = next_id_++;
  }
  Icon& icon = found->second;
  // The icon shown until now goes once Windows has the new one.
  std::swap(icon.image, image);
  icon.menu = std::move(menu);
  // The title has no place in the notification area: it is kept, and shown nowhere.
  icon.state = state;
  return update(icon);
}

Status TrayIcons::update(Icon& icon) {
  if (!icon.state.visible) {
    if (icon.in_notification_area) {
      icon.in_notification_area = false;
      if (Status deleted = notify(NIM_DELETE, icon); !deleted) return deleted;
    }
    return Status::ok();
  }
  if (icon.in_notification_area) return notify(NIM_MODIFY, icon);
  if (Status added = notify(NIM_ADD, icon); !added) return added;
  icon.in_notification_area = true;
  return notify(NIM_SETVERSION, icon);
}

Status TrayIcons::notify(DWORD command, const Icon& icon) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window_.get();
  data.uID = icon.id;
  if (command == NIM_SETVERSION) {
    data.uVersion = NOTIFYICON_VERSION_4;
  } else if (command != NIM_DELETE) {
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = callback_message;
    data.hIcon = icon.image.get();
    // szTip holds 127 characters and the terminating null.
    const std::wstring tip = widen(icon.state.tooltip.value_or(""));
    const std::size_t length = std::min(tip.size(), std::size(data.szTip) - 1);
    std::copy_n(tip.begin(), length, data.szTip);
  }
  if (!Shell_NotifyIconW(command, &data)) {
    const char* what = command == NIM_ADD      ? "show"
                       : command == NIM_MODIFY ? "change"
                       : command == NIM_DELETE ? "remove"
                                               : "set up";
    return errors::platform(std::string("the notification area did not ") + what +
                            " the tray icon");
  }
  return Status::ok();
}

void TrayIcons::remove(std::string_view key) {
  auto found = icons_.find(key);
  if (found == icons_.end()) return;
  if (found->second.in_notification_area) (void)notify(NIM_DELETE, found->second);
  icons_.erase(found);
}

LRESULT CALLBACK TrayIcons::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* icons = window_owner<TrayIcons>(window, message, lparam);
  if (icons == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCCREATE) icons->window_.reset(window);
  return icons->handle(message, wparam, lparam);
}

LRESULT TrayIcons::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == callback_message) {
    notification(LOWORD(lparam), HIWORD(lparam), POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
    return 0;
  }
  if (message == taskbar_created_ && taskbar_created_ != 0) {
    // A new Explorer knows none of the icons.
    for (auto& [key, icon] : icons_) {
      icon.in_notification_area = false;
      (void)update(icon);
    }
    return 0;
  }
  return DefWindowProcW(window_.get(), message, wparam, lparam);
}

void TrayIcons::notification(UINT event, UINT id, POINT anchor) {
  auto found = std::find_if(icons_.begin(), icons_.end(),
                            [id](const auto& entry) { return entry.second.id == id; });
  if (found == icons_.end()) return;
  const std::string key = found->first;
  const bool menu_on_left = found->second.state.show_menu_on_left_click;
  const Rental rental = lease_.rent();
  if (auto reported = tray_event(event)) {
    reported->key = key;
    reported->position = PhysicalPosition{anchor.x, anchor.y};
    // The handler may change or remove the icon, or more.
    events_.tray_event(*reported);
    if (!rental) return;
  }
  if (event == WM_CONTEXTMENU || (event == WM_LBUTTONUP && menu_on_left)) open_menu(key, anchor);
}

void TrayIcons::open_menu(const std::string& key, POINT anchor) {
  const Icon* icon = find(key);
  if (icon == nullptr || !icon->menu) return;
  // Held while the menu is open: the icon may change meanwhile.
  const std::shared_ptr<const MenuBar> menu = icon->menu;
  const Rental rental = lease_.rent();
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(window_.get());
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenuEx(menu->handle(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, anchor.x,
                       anchor.y, window_.get(), nullptr));
  if (!rental) return;
  // Lets the foreground go back as it should once the menu is closed.
  PostMessageW(window_.get(), WM_NULL, 0, 0);
  if (const std::string* id = chosen != 0 ? menu->item_id(chosen) : nullptr) {
    const std::string item = *id;
    events_.menu_event(item);
  }
}

}  // namespace shell::win32
