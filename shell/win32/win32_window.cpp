#include "win32_window.hpp"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <utility>
#include <vector>

#include "native_errors.hpp"
#include "page_transport.hpp"
#include "shell/backend/load_error_page.hpp"
#include "shell/backend/page_script.hpp"
#include "shell/url.hpp"
#include "task_dialogs.hpp"
#include "test_hooks.hpp"
#include "text.hpp"
#include "webview_options.hpp"
#include "win32_commands.hpp"
#include "win32_platform.hpp"
#include "window_owner.hpp"
#include "window_size.hpp"

namespace shell::win32 {
namespace {

constexpr wchar_t window_class[] = L"CorvelShellWindow";
constexpr UINT show_message = WM_APP + 1;
constexpr UINT remake_message = WM_APP + 2;
constexpr UINT popup_message = WM_APP + 3;
constexpr UINT key_command_message = WM_APP + 4;
constexpr UINT strip_focus_message = WM_APP + 5;
constexpr UINT_PTR creation_timer = 1;  // a step of making the webview takes too long

DWORD window_style(const WindowEntry& entry) {
  DWORD style = entry.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP;
  if (!entry.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  if (!entry.maximizable) style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
  if (!entry.minimizable) style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
  return style | WS_CLIPCHILDREN;
}

DWORD window_ex_style(const WindowEntry& entry) {
  DWORD style = 0;
  if (entry.always_on_top) style |= WS_EX_TOPMOST;
  if (entry.skip_taskbar) style |= WS_EX_TOOLWINDOW;
  return style;
}

}  // namespace

// --- Win32Webview ---

Status Win32Webview::evaluate_script(std::string_view script) {
  if (!runtime_) return Error{ErrorKind::not_found, "the webview is gone"};
  return runtime_->evaluate_script(widen(script));
}

std::string Win32Webview::url() const { return runtime_ ? narrow(runtime_->source()) : ""; }

Status Win32Webview::deliver(std::string_view message) {
  if (!runtime_) return Error{ErrorKind::not_found, "the webview is gone"};
  return runtime_->post_message(widen(message));
}

// --- Win32Window ---

ATOM Win32Window::register_class(HINSTANCE instance) {
  WNDCLASSEXW klass{};
  klass.cbSize = sizeof(klass);
  klass.style = CS_HREDRAW | CS_VREDRAW;
  klass.lpfnWndProc = procedure;
  klass.hInstance = instance;
  klass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  klass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  klass.lpszClassName = window_class;
  return RegisterClassExW(&klass);
}

Win32Window::Win32Window(Win32Platform& platform, const WindowEntry& entry, WindowEvents& events)
    : platform_(platform), entry_(entry), events_(events) {}

Win32Window* Win32Window::of(HWND handle) {
  wchar_t name[std::size(window_class) + 1] = {};
  if (GetClassNameW(handle, name, static_cast<int>(std::size(name))) == 0 ||
      std::wcscmp(name, window_class) != 0) {
    return nullptr;
  }
  return reinterpret_cast<Win32Window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
}

Win32Window::~Win32Window() {
  lease_.end();
  file_drops_.reset();
  if (window_) {
    // Destroyed from our side: the window procedure must not report it back.
    SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
    SetMenu(window_.get(), nullptr);
  }
  webview_.attach(nullptr);
}

Result<std::unique_ptr<Win32Window>> Win32Window::create(Win32Platform& platform,
                                                         const WindowEntry& entry,
                                                         WindowEvents& events, HICON icon) {
  std::unique_ptr<Win32Window> window(new Win32Window(platform, entry, events));
  HWND handle = CreateWindowExW(window_ex_style(entry), window_class, widen(entry.title).c_str(),
                                window_style(entry), CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, platform.instance(), window.get());
  if (handle == nullptr) return from_last_error("cannot create the window");

  if (icon) {
    SendMessageW(handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    SendMessageW(handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  }
  if (!entry.closable) {
    EnableMenuItem(GetSystemMenu(handle, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  }
  const UINT dpi = window->dpi();
  if (!entry.center && entry.x && entry.y) {
    SetWindowPos(handle, nullptr, scaled(*entry.x, dpi), scaled(*entry.y, dpi), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  window->size_client(scaled(entry.width, dpi), scaled(entry.height, dpi), entry.center);
  return window;
}

void Win32Window::create_webview(const WindowRequest& request, bool fresh,
                                 const std::optional<std::string>& first_page) {
  const bool startup = !request_;
  request_.emplace(WindowRequest{request.entry, request.config, request.address});
  creation_.emplace(Creation{++creations_, startup, 2, "", request.address, first_page});
  const unsigned creation = creation_->id;
  creation_step("creating the webview environment");
  platform_.environment_for(
      request, fresh,
      [this, rental = lease_.rent(), creation](Result<WebviewEnvironment*> environment) {
        if (rental) environment_ready(std::move(environment), creation);
      });
}

// Whether `creation` is the one under way, in a window still there: a completion of one that was
// given up (timed out, failed, replaced, its window closed) does nothing.
bool Win32Window::creating(unsigned creation) const {
  return creation_ && creation_->id == creation && window_;
}

// Each step gets the runtime's time limit: a runtime that is installed and yet silent is told.
void Win32Window::creation_step(const char* what) {
  if (!creation_ || !window_) return;
  creation_->step = what;
  SetTimer(window_.get(), creation_timer, static_cast<UINT>(platform_.creation_limit().count()),
           nullptr);
}

void Win32Window::environment_ready(Result<WebviewEnvironment*> environment, unsigned creation) {
  if (!creating(creation)) return;
  if (!environment) return creation_failed(environment.error());
  creation_step("creating the webview");
  (*environment)
      ->create_webview(
          window_.get(), webview_settings(request_->entry), webview_events(),
          [this, rental = lease_.rent(), creation](Result<std::unique_ptr<RuntimeWebview>> made) {
            if (rental) webview_ready(std::move(made), creation);
          });
}

void Win32Window::webview_ready(Result<std::unique_ptr<RuntimeWebview>> made, unsigned creation) {
  if (!creating(creation)) return;
  if (!made) return creation_failed(made.error());
  RuntimeWebview& runtime = **made;
  webview_.attach(std::move(*made));
  fit_webview();
  if (minimised_) runtime.set_visible(false);
  if (request_->entry.drag_drop_enabled) {
    file_drops_.emplace(window_.get(),
                        [this](const DragDropEvent& event) { events_.drag_drop(event); });
    file_drops_->take();
  }
  // Every document gets the page script and, in the top-level document only, the keyed script.
  creation_step("adding a script for new documents");
  for (const std::string& script :
       {std::string(page_script), keyed_script(platform_.bridge_key())}) {
    runtime.add_document_script(widen(script),
                                [this, rental = lease_.rent(), creation](Status added) {
                                  if (rental) script_added(std::move(added), creation);
                                });
    if (!creating(creation)) return;
  }
}

void Win32Window::script_added(Status added, unsigned creation) {
  if (!creating(creation)) return;
  if (!added) return creation_failed(added.error());
  if (--creation_->scripts_left > 0) return;
  KillTimer(window_.get(), creation_timer);
  const Creation made = std::move(*creation_);
  creation_.reset();
  RuntimeWebview* runtime = webview_.runtime();
  if (runtime == nullptr) return;
  Status shown = made.html ? runtime->navigate_to_string(widen(*made.html))
                           : runtime->navigate(widen(made.address.to_string()));
  if (!shown && made.startup) platform_.startup_failed(shown.error());
}

// A first webview that cannot be made ends the start-up; one made anew leaves the window empty,
// as a dead one would, and the user can still close it.
void Win32Window::creation_failed(Error reason) {
  const bool startup = creation_ && creation_->startup;
  creation_.reset();
  if (window_) KillTimer(window_.get(), creation_timer);
  if (startup) platform_.startup_failed(std::move(reason));
}

WebviewEvents Win32Window::webview_events() {
  WebviewEvents events;
  const Rental rental = lease_.rent();
  events.content_loading = [this, rental](const std::wstring& uri, bool error_page) {
    if (!rental) return;
    // The webview makes its windows as it loads: they take no drop of their own either.
    if (file_drops_) file_drops_->take();
    // The shell's page in place of a failed one, or the runtime's own error page before it.
    const bool shell_page = std::exchange(shell_page_, false) || error_page;
    events_.document_shown(narrow(uri), shell_page);
    if (rental) events_.page_load(PageLoadEvent{narrow(uri), PageLoadKind::started});
  };
  events.navigation_completed = [this, rental](const std::wstring& uri,
                                               const std::optional<LoadFailure>& failure) {
    if (!rental) return;
    events_.page_load(PageLoadEvent{narrow(uri), PageLoadKind::finished});
    // The hook may have closed the window.
    if (!rental || !failure || !webview_.runtime()) return;
    // The core shows its error page in place of the runtime's.
    events_.load_failed(*failure);
  };
  // No new-window handler is installed: every request is marked handled and opens nothing.
  events.new_window_requested = [](const std::wstring&) { return true; };
  events.web_message = [this, rental](const std::wstring& source, const std::string& message) {
    if (rental) page_message(source, message);
  };
  events.process_failed = [this, rental](ProcessFailure failure,
                                         const std::vector<std::wstring>& frames) {
    if (rental) process_failed(failure, frames);
  };
  events.key_pressed = [this, rental](UINT message, WPARAM key, LPARAM lparam) {
    return rental && key_from_webview(message, key, lparam);
  };
  return events;
}

void Win32Window::process_failed(ProcessFailure failure, const std::vector<std::wstring>& frames) {
  if (webview_.runtime() == nullptr || !request_) return;
  ContentProcessEnd end;
  if (failure == ProcessFailure::unresponsive) end.how = ContentEnd::unresponsive;
  if (failure == ProcessFailure::frame) {
    end.how = ContentEnd::frame;
    for (const std::wstring& frame : frames) end.frames.push_back(narrow(frame));
  }
  // The webview went with its browser, and a page that hangs holds its webview: either way what
  // the core decides is shown in a webview made anew, once this event is over.
  lost_ = failure == ProcessFailure::browser        ? Lost::environment
          : failure == ProcessFailure::unresponsive ? Lost::webview
                                                    : Lost::no;
  const Rental rental = lease_.rent();
  events_.content_process_ended(end);
  if (rental) lost_ = Lost::no;
}

Status Win32Window::load(const Url& address) {
  if (lost_ != Lost::no) return remake_soon(address, std::nullopt);
  if (creation_) {
    // Shown once the webview is made, in place of what it was to show.
    creation_->address = address;
    creation_->html.reset();
    return Status::ok();
  }
  if (!webview_.runtime()) return Error{ErrorKind::not_found, "the webview is gone"};
  return webview_.runtime()->navigate(widen(address.to_string()));
}

// The runtime shows a string without an address of its own: `base` has no use here.
Status Win32Window::show_html(std::string_view html, std::string_view /*base*/) {
  Status shown = Error{ErrorKind::not_found, "the webview is gone"};
  if (lost_ != Lost::no && request_) {
    shown = remake_soon(request_->address, std::string(html));
  } else if (creation_) {
    creation_->html = std::string(html);
    shown = Status::ok();
  } else if (webview_.runtime()) {
    shown = webview_.runtime()->navigate_to_string(widen(html));
  }
  // The next document to commit is the shell's own.
  shell_page_ = shown.is_ok();
  return shown;
}

Status Win32Window::remake_soon(const Url& address, std::optional<std::string> html) {
  if (!PostMessageW(window_.get(), remake_message, 0, 0)) {
    return from_last_error("cannot make the webview anew");
  }
  remake_.emplace(Remake{lost_ == Lost::environment, address, std::move(html)});
  // A webview still being made is given up: the one made anew shows what was asked.
  creation_.reset();
  KillTimer(window_.get(), creation_timer);
  return Status::ok();
}

bool Win32Window::key_from_webview(UINT message, WPARAM key, LPARAM lparam) {
  HWND handle = window_.get();
  const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  if (!down) {
    // Alt let go with no key between: the menu bar takes the keyboard, as in any window.
    const bool lone = key == VK_MENU && lone_alt_;
    lone_alt_ = false;
    if (lone) PostMessageW(handle, WM_SYSCOMMAND, SC_KEYMENU, 0);
    return lone;
  }
  if (key == VK_MENU) {
    const bool repeated = (lparam & (LPARAM{1} << 30)) != 0;
    if (!repeated) lone_alt_ = true;
    return false;
  }
  lone_alt_ = false;
  // The menu bar's own shortcuts come first, as TranslateAccelerator comes before the window's
  // system keys; the command follows once the runtime has its answer.
  const MenuBar* shown = shown_menu();
  if (const std::optional<WORD> command = shown ? shown->command_for_key(key) : std::nullopt) {
    // The item is known now: the menu may change before the command is carried out.
    if (const std::string* id = shown->item_id(*command)) {
      key_commands_.push_back(*id);
      PostMessageW(handle, key_command_message, 0, 0);
    }
    return true;
  }
  const bool alt = message == WM_SYSKEYDOWN && (lparam & (LPARAM{1} << 29)) != 0;
  if (alt && key == VK_SPACE) {
    PostMessageW(handle, WM_SYSCOMMAND, SC_KEYMENU, ' ');  // the window's system menu
    return true;
  }
  if (alt && key == VK_F4) {
    if (entry_.closable) PostMessageW(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
  }
  if (key == VK_F6 && !alt && site_strip_ && site_strip_->shown()) {
    PostMessageW(handle, strip_focus_message, 0, 0);  // the strip's first button
    return true;
  }
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  if (key == VK_F10 && !shift && !alt) {
    PostMessageW(handle, WM_SYSCOMMAND, SC_KEYMENU, 0);  // the menu bar
    return true;
  }
  return false;
}

void Win32Window::minimised(bool now) {
  if (now == minimised_) return;
  minimised_ = now;
  if (webview_.runtime()) webview_.runtime()->set_visible(!now);
}

void Win32Window::remake_webview() {
  if (!request_ || !remake_) return;
  const Remake remake = std::move(*remake_);
  remake_.reset();
  file_drops_.reset();
  webview_.attach(nullptr);
  const WindowRequest request{request_->entry, request_->config, remake.address};
  create_webview(request, remake.fresh, remake.html);
}

void Win32Window::page_message(const std::wstring& source, const std::string& message) {
  const std::string address = narrow(source);
  const Rental rental = lease_.rent();
  // The answer goes back to the document that called, which the keyed script recognises; the
  // core lets it go only while a document of the caller's origin is shown (the source given here).
  events_.page_call(PageCall{message, std::string_view(address)},
                    [this, rental](std::string_view answer) {
                      if (!rental) return;
                      (void)webview_.deliver(answer);
                    });
}

void Win32Window::show_soon() { PostMessageW(window_.get(), show_message, 0, 0); }

void Win32Window::show() {
  if (shown_ || !window_) return;
  shown_ = true;
  if (!entry_.visible) return;
  ShowWindow(window_.get(), entry_.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  if (entry_.focus) {
    SetForegroundWindow(window_.get());
    if (webview_.runtime()) webview_.runtime()->move_focus();
  }
}

WindowFacts Win32Window::facts() const { return window_facts(window_.get()); }

// The webview fills its window's client area, below the strip while that shows.
WebviewFacts Win32Window::webview_facts() const {
  PhysicalSize size = client_size(window_.get());
  if (!site_strip_ || !site_strip_->shown()) return WebviewFacts{entry_.label, {0, 0}, size};
  const auto strip = static_cast<std::uint32_t>(SiteStripWindow::height(dpi()));
  const std::uint32_t top = std::min(size.height, strip);
  size.height -= top;
  return WebviewFacts{entry_.label, {0, static_cast<std::int32_t>(top)}, size};
}

Status Win32Window::toggle_maximize() {
  ShowWindow(window_.get(), IsZoomed(window_.get()) ? SW_RESTORE : SW_MAXIMIZE);
  return Status::ok();
}

// No setting turns the developer tools on in this build (webview_options.cpp).
Status Win32Window::toggle_devtools() {
  return Error{ErrorKind::not_allowed, "developer tools are off in this webview"};
}

Status Win32Window::popup(const Menu& menu, std::optional<PhysicalPosition> position) {
  auto built = MenuBar::build(menu, MenuBar::Kind::popup);
  if (!built) return built.error();
  POINT at{};
  if (position) {
    at = POINT{position->x, position->y};
    if (!ClientToScreen(window_.get(), &at)) {
      return from_last_error("cannot place the menu");
    }
  } else if (!GetCursorPos(&at)) {
    return from_last_error("cannot place the menu");
  }
  // The menu runs a loop of its own while it is open: never inside the handler that asked (the
  // webview runtime's handlers must not run one), so it opens from the next message.
  if (!PostMessageW(window_.get(), popup_message, 0, 0)) {
    return from_last_error("cannot show the menu");
  }
  popup_.emplace(Popup{std::move(*built), at});
  return Status::ok();
}

void Win32Window::show_popup() {
  if (!popup_) return;
  const Popup popup = std::move(*popup_);
  popup_.reset();
  // The loop runs while the menu is open: the window, and this object, may be gone after it.
  const Rental rental = lease_.rent();
  WindowEvents& events = events_;
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenuEx(popup.menu.handle(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                       popup.at.x, popup.at.y, window_.get(), nullptr));
  if (!rental || chosen == 0) return;
  if (const std::string* id = popup.menu.item_id(chosen)) {
    const std::string item = *id;
    events.menu_event(item);
  }
}

// Not while minimised: the client area is empty then, and the page would lay itself out for a
// 0 x 0 view. Restored, the window has its former client area, and the webview its bounds again.
void Win32Window::fit_webview() {
  if (minimised_ || IsIconic(window_.get())) return;
  RECT client{};
  GetClientRect(window_.get(), &client);
  if (site_strip_ && site_strip_->shown()) {
    site_strip_->place(client.right - client.left, dpi());
    client.top = std::min(client.bottom, client.top + SiteStripWindow::height(dpi()));
  }
  if (!webview_.runtime()) return;
  webview_.runtime()->set_bounds(client);
}

void Win32Window::show_site_strip(const SiteStrip* strip) {
  if (!window_) return;
  if (!site_strip_ && strip) {
    auto made = SiteStripWindow::create(
        window_.get(),
        site_strip_texts(platform_.translator(),
                         request_ ? request_->config.product_name.value_or("") : ""),
        [this](SiteStripButton button) { events_.site_strip_used(button); },
        [this] {
          if (webview_.runtime()) webview_.runtime()->move_focus();
        });
    // Without its strip the window still shows the page.
    if (!made) return;
    site_strip_ = std::move(*made);
  }
  if (!site_strip_) return;
  site_strip_->show(strip);
  fit_webview();
}

void Win32Window::show_about(const AboutMetadata& metadata) {
  (void)show_about_box(window_.get(), metadata);
}

Status Win32Window::open_in_browser(std::string_view address) {
  const std::wstring target = widen(address);
  const auto done = reinterpret_cast<INT_PTR>(
      ShellExecuteW(window_.get(), L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (done <= 32) {
    return errors::platform("cannot open " + std::string(address) + " in the browser");
  }
  return Status::ok();
}

LRESULT CALLBACK Win32Window::procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* window = window_owner<Win32Window>(handle, message, lparam);
  if (window == nullptr) return DefWindowProcW(handle, message, wparam, lparam);
  // Known from the first message on; CreateWindowExW returns the same handle.
  if (message == WM_NCCREATE) window->window_.reset(handle);
  return window->handle(message, wparam, lparam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND handle = window_.get();
  switch (message) {
    case WM_GETMINMAXINFO:
      min_max_info(*reinterpret_cast<MINMAXINFO*>(lparam));
      return 0;
    case WM_SIZE:
      minimised(wparam == SIZE_MINIMIZED);
      fit_webview();
      return 0;
    case WM_MOVE:
      if (webview_.runtime()) webview_.runtime()->window_moved();
      return 0;
    case WM_MOVING:
      // While the window is dragged too: the page's drop-downs and the IME follow it.
      if (webview_.runtime()) webview_.runtime()->window_moved();
      break;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(handle, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFOCUS:
      if (webview_.runtime()) webview_.runtime()->move_focus();
      return 0;
    case WM_COMMAND:
      // From the menu bar (0) or its accelerator table (1); controls send their own codes.
      if (lparam == 0 && (HIWORD(wparam) == 0 || HIWORD(wparam) == 1)) {
        menu_command(LOWORD(wparam));
        return 0;
      }
      break;
    case show_message:
      show();
      return 0;
    case popup_message:
      show_popup();
      return 0;
    case key_command_message:
      if (!key_commands_.empty()) {
        const std::string item = std::move(key_commands_.front());
        key_commands_.pop_front();
        events_.menu_event(item);
      }
      return 0;
    case remake_message:
      remake_webview();
      return 0;
    case WM_TIMER:
      if (wparam != creation_timer) break;
      KillTimer(handle, creation_timer);
      if (creation_) {
        const auto limit =
            std::chrono::duration_cast<std::chrono::seconds>(platform_.creation_limit());
        creation_failed(errors::platform("the webview runtime is installed but did not answer in " +
                                         std::to_string(limit.count()) + " s while " +
                                         creation_->step));
      }
      return 0;
    case strip_focus_message:
      if (site_strip_) site_strip_->take_focus();
      return 0;
    case WM_DESTROY:
      destroyed();
      return 0;
    default:
      if (test_hooks::answer_message(window_.get(), message, wparam, lparam)) return 0;
      break;
  }
  return DefWindowProcW(handle, message, wparam, lparam);
}

void Win32Window::destroyed() {
  HWND handle = window_.release();  // Windows is destroying it
  SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
  SetMenu(handle, nullptr);  // the menu bar is ours to destroy
  // The core drops this object in answer; nothing of it may be touched after the call.
  events_.destroyed();
}

// --- Win32Window: its menu bar ---
// The menu the core gives the window, its shortcuts, and its commands reported as menu events of
// the window. The client area keeps its size when the bar comes or goes.

HACCEL Win32Window::accelerators() const {
  const MenuBar* shown = shown_menu();
  return shown ? shown->accelerators() : nullptr;
}

Status Win32Window::show_menu(const Menu* menu) {
  std::optional<MenuBar> bar;
  if (menu) {
    auto built = MenuBar::build(*menu);
    if (!built) return built.error();
    bar.emplace(std::move(*built));
  }
  // The menu shown before is destroyed once the window no longer shows it.
  std::swap(menu_, bar);
  if (Status applied = apply_menu(); !applied) {
    std::swap(menu_, bar);
    return applied;
  }
  return Status::ok();
}

Status Win32Window::apply_menu() {
  if (!window_) return Status::ok();  // closed while its webview was made: nothing shows
  const MenuBar* shown = shown_menu();
  HMENU handle = shown ? shown->handle() : nullptr;
  if (handle == applied_menu_ && GetMenu(window_.get()) == handle) return Status::ok();
  RECT client{};
  GetClientRect(window_.get(), &client);
  if (!SetMenu(window_.get(), handle)) {
    return from_last_error("cannot show the menu bar");
  }
  applied_menu_ = handle;
  // The client area keeps its size: the window grows or shrinks by the menu bar.
  if (shown_) {
    size_client(client.right, client.bottom, false);
  } else {
    const UINT dpi_now = dpi();
    size_client(scaled(entry_.width, dpi_now), scaled(entry_.height, dpi_now), entry_.center);
  }
  return Status::ok();
}

void Win32Window::menu_command(UINT command) {
  const MenuBar* shown = shown_menu();
  const std::string* id = shown ? shown->item_id(command) : nullptr;
  if (id == nullptr) return;
  std::string item = *id;  // the handler may replace the menu
  events_.menu_event(item);
}

// --- Win32Window: its size ---
// Its DPI, the frame around its client area, the work area of its monitor, and the client size it
// is given, never larger than that work area (window_fit), nor its minimum.

UINT Win32Window::dpi() const {
  UINT dpi = GetDpiForWindow(window_.get());
  return dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
}

Extent Win32Window::frame() const {
  HWND handle = window_.get();
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE)),
                           GetMenu(handle) != nullptr,
                           static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_EXSTYLE)), dpi());
  return {frame.right - frame.left, frame.bottom - frame.top};
}

WorkArea Win32Window::work_area() const {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromWindow(window_.get(), MONITOR_DEFAULTTONEAREST), &monitor)) {
    return {};
  }
  const RECT& work = monitor.rcWork;
  return {work.left, work.top, work.right - work.left, work.bottom - work.top};
}

Extent Win32Window::minimum_client() const {
  const UINT dpi_now = dpi();
  return {entry_.min_width ? scaled(*entry_.min_width, dpi_now) : 0,
          entry_.min_height ? scaled(*entry_.min_height, dpi_now) : 0};
}

void Win32Window::size_client(int width, int height, bool centre) {
  const Extent around = frame();
  const WorkArea work = work_area();
  const FittedWindow fitted = fit_to_work_area({width, height}, minimum_client(), around, work);
  const Extent outer{fitted.client.width + around.width, fitted.client.height + around.height};
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  Position at;
  if (centre) {
    at = centred_in(work, outer);
  } else {
    flags |= SWP_NOMOVE;
  }
  SetWindowPos(window_.get(), nullptr, at.x, at.y, outer.width, outer.height, flags);
}

void Win32Window::min_max_info(MINMAXINFO& info) const {
  HWND handle = window_.get();
  const UINT dpi_now = dpi();
  const auto frame_for = [&](double width, double height) {
    RECT frame{0, 0, scaled(width, dpi_now), scaled(height, dpi_now)};
    AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE)),
                             GetMenu(handle) != nullptr,
                             static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_EXSTYLE)), dpi_now);
    return POINT{frame.right - frame.left, frame.bottom - frame.top};
  };
  // The limits are the client area's, in logical pixels; the minimum never exceeds the work area.
  if (entry_.min_width || entry_.min_height) {
    const Extent around = frame();
    const Extent minimum = fit_to_work_area({0, 0}, minimum_client(), around, work_area()).minimum;
    if (entry_.min_width) info.ptMinTrackSize.x = minimum.width + around.width;
    if (entry_.min_height) info.ptMinTrackSize.y = minimum.height + around.height;
  }
  if (entry_.max_width || entry_.max_height) {
    POINT maximum = frame_for(entry_.max_width.value_or(0), entry_.max_height.value_or(0));
    if (entry_.max_width) info.ptMaxTrackSize.x = maximum.x;
    if (entry_.max_height) info.ptMaxTrackSize.y = maximum.y;
  }
}

}  // namespace shell::win32
