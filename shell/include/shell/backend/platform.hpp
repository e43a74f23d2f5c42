// The seam between the portable core and a backend (GTK, Win32, headless). The program never sees
// it; the core drives it and receives the backend's events through PlatformEvents.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/backend/command_backend.hpp"
#include "shell/backend/load_error_page.hpp"
#include "shell/backend/site_strip.hpp"
#include "shell/backend/translations.hpp"
#include "shell/drag_drop.hpp"
#include "shell/tray.hpp"

namespace shell {

// A call from a page's keyed script (keyed_script.hpp), as the backend received it in a window.
struct PageCall {
  std::string_view message;  // the script's message, as it came
  // The address of the calling document as the engine itself reports it. When the backend has
  // it, the caller is judged by it alone, and what the message says of its origin and address is
  // ignored.
  std::optional<std::string_view> source;
};
// Carries the core's reply (the whole message, for the keyed script of the calling document)
// back to it as it is. The core calls it at most once, and never for a call that gets no reply.
using PageReply = std::function<void(std::string_view reply)>;

// How the content behind a webview's page went, unexpectedly (never on the program's request).
enum class ContentEnd {
  ended,         // its process ended (a crash, the out-of-memory killer), or the browser's did
  unresponsive,  // it stopped answering; reported again every few seconds while it does not
  frame,         // the process of some of its frames ended
};

struct ContentProcessEnd {
  ContentEnd how = ContentEnd::ended;
  std::vector<std::string> frames;  // for a frame's: the addresses of the frames it showed
};

// What a backend reports to the core of what is app-wide, always on the event-loop thread.
class PlatformEvents {
 public:
  virtual void ready() = 0;
  // A quit message reached the loop (WM_QUIT on Windows, SIGTERM/SIGINT here).
  virtual void quit_message() = 0;
  // An item of a menu that belongs to no window (a tray icon's) was used.
  virtual void menu_event(std::string_view id) = 0;
  // The user clicked, or moved the pointer over, a tray icon a page made.
  virtual void tray_event(const TrayEvent& /*event*/) {}
  // What a backend that makes a window's webview after create_window has returned reports when
  // that fails at start-up: the run ends as when create_window fails, with `reason`.
  virtual void startup_failed(std::string_view /*reason*/) {}

 protected:
  ~PlatformEvents() = default;
};

// What happened in one window and its webview, always on the event-loop thread. The core hands
// each window it makes its own (Platform::create_window), bound to that window: no report names
// the window it comes from.
class WindowEvents {
 public:
  virtual void page_load(const PageLoadEvent& event) = 0;
  // A new top-level document is shown in the webview from now on (it committed; its page may
  // still be loading): `address` as the engine names it. `shell_page` when it is one of the
  // shell's own pages (show_html) or the engine's error page standing in for a failed load.
  virtual void document_shown(std::string_view /*address*/, bool /*shell_page*/) {}
  // A button of the strip that names another site (NativeWindow::show_site_strip) was used.
  virtual void site_strip_used(SiteStripButton /*button*/) {}
  // A top-level document could not be loaded (network, name resolution or certificate), reported
  // while the engine still waits for what to show in its place: the core shows its error page.
  virtual void load_failed(const LoadFailure& failure) = 0;
  // The content behind the webview's page went: the core decides whether the window loads the
  // application again or shows the crash page, and tells the window.
  virtual void content_process_ended(const ContentProcessEnd& end) = 0;
  // An item of the window's menu bar or of a context menu of it was used.
  virtual void menu_event(std::string_view id) = 0;
  // A drag from outside the program moved over, left or was dropped on the window.
  virtual void drag_drop(const DragDropEvent& event) = 0;
  // A page in the window called the shell through the bridge.
  virtual void page_call(const PageCall& call, const PageReply& reply) = 0;
  // The window is gone. The core drops the window in answer: nothing of it may be touched after
  // the call.
  virtual void destroyed() = 0;

 protected:
  ~WindowEvents() = default;
};

class NativeWebview {
 public:
  virtual ~NativeWebview() = default;
  virtual Status evaluate_script(std::string_view script) = 0;
  virtual std::string url() const = 0;
  // The address of the top-level document the webview shows now, as the engine says at this
  // moment (not the one it may be loading). The core reads it whenever it is about to send a page
  // something: the engine can change documents between any two of its events.
  virtual std::string document_address() const = 0;
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual NativeWebview& webview() = 0;
  // Shows `menu` as this window's menu bar, with its shortcuts; null removes it. Which menu that
  // is (a page's in front of the program's) is the core's choice.
  virtual Status show_menu(const Menu* menu) = 0;
  // Hands `message` (the core's JSON text) to the keyed script of the document the webview shows
  // now. The core has already judged that the document is the one it is meant for.
  virtual Status deliver(std::string_view message) = 0;
  // Loads `address` in the webview. After the content behind the page went, the backend carries
  // this (and show_html) out in whatever webview it must make anew for it.
  virtual Status load(const Url& address) = 0;
  // Shows `html` as the webview's document, under the address `base` where the engine can give
  // one; it needs nothing from the network.
  virtual Status show_html(std::string_view html, std::string_view base) = 0;

  // What the page may read of the window and of its webview, asked of the system each time.
  virtual WindowFacts facts() const = 0;
  virtual WebviewFacts webview_facts() const = 0;
  // Maximises the window, or restores it when it is maximised.
  virtual Status toggle_maximize() = 0;
  // Opens the webview's developer tools, or closes them when open; refuses where they are off.
  virtual Status toggle_devtools() = 0;
  // Shows `menu` as a context menu of the window, at `position` (physical pixels relative to the
  // client area) or else where the pointer is. A click on an item comes back through
  // WindowEvents::menu_event with the item's id.
  virtual Status popup(const Menu& menu, std::optional<PhysicalPosition> position) = 0;
  // Shows an About box for `metadata`, owned by this window, without blocking.
  virtual void show_about(const AboutMetadata& metadata) = 0;
  // Shows `strip` above the page, outside the webview (no page can reach, hide or change it), or
  // hides it (null). Its buttons come back through WindowEvents::site_strip_used.
  virtual void show_site_strip(const SiteStrip* /*strip*/) {}
  // Opens `address` in the user's default browser, through the system. The core hands it only an
  // http or https address, the one its strip shows.
  virtual Status open_in_browser(std::string_view /*address*/) {
    return errors::unsupported_platform("this platform opens no browser");
  }
};

struct WindowRequest {
  const WindowEntry& entry;
  const AppConfig& config;
  Url address;  // what the webview loads first
};

// Which menu request the core is about to carry out (a backend may refuse any of them).
enum class MenuRequest { about_item, text_item, separator, submenu, menu, install };

class Platform {
 public:
  virtual ~Platform() = default;

  // Fills `out` from the operating system's cryptographic random source.
  virtual Status fill_random(std::span<std::uint8_t> out) = 0;
  // Runs `body` on a thread with an 8 MiB stack reservation, named for its task, and waits for
  // it without a time limit. Fails when the thread cannot be created or joined.
  virtual Status run_on_config_thread(const std::function<void()>& body) = 0;

  // Told before open(): the application identifier of the record. A backend that registers the
  // application with the desktop session does so under this name; the others ignore it.
  virtual void set_application_id(std::string_view /*identifier*/) {}
  // Creates the event loop on this thread (and opens the display).
  virtual Status open(PlatformEvents& events, std::string_view bridge_key) = 0;
  // The window reports what happens in it to `events`, which outlives it.
  virtual Result<std::unique_ptr<NativeWindow>> create_window(const WindowRequest& request,
                                                              WindowEvents& events) = 0;
  // Whether this backend can make what a menu request asks for. The core asks it only on the
  // event-loop thread, where alone menus change.
  virtual Status accept_menu_request(MenuRequest /*request*/) { return Status::ok(); }
  // Shows an About box for `metadata`, owned by no window (a tray icon's menu asked for it),
  // without blocking.
  virtual void show_about(const AboutMetadata& metadata) = 0;

  // Posts ready() to the loop and runs it until quit(); gives the exit code passed to quit().
  virtual int run_loop() = 0;
  virtual void quit(int exit_code) = 0;
  virtual bool on_loop_thread() const = 0;
  // Runs `task` on the loop thread; fails once the loop has ended.
  virtual Status post(std::function<void()> task) = 0;

  // What the built-in command groups read and change through this backend; null when it has
  // nothing to offer them (they then answer with an error).
  virtual CommandBackend* command_backend() { return nullptr; }
  // The shell's own texts in the user's language; the texts as written where it has none.
  virtual const Translator& translator() const;
};

}  // namespace shell
