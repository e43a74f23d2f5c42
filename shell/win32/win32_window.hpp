// A top-level window of the Win32 backend: a client area filled by its webview, a menu bar, sizes
// in logical pixels scaled by the window's DPI.
#pragma once

#include <windows.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "file_drops.hpp"
#include "handles.hpp"
#include "menu_bar.hpp"
#include "shell/backend/lease.hpp"
#include "shell/backend/platform.hpp"
#include "shell/backend/window_fit.hpp"
#include "site_strip_window.hpp"
#include "webview_runtime.hpp"

namespace shell::win32 {

class Win32Platform;

class Win32Webview final : public NativeWebview {
 public:
  Status evaluate_script(std::string_view script) override;
  std::string url() const override;
  // The runtime's Source: it names the new document from the moment it commits.
  std::string document_address() const override { return url(); }

  RuntimeWebview* runtime() const { return runtime_.get(); }
  void attach(std::unique_ptr<RuntimeWebview> runtime) { runtime_ = std::move(runtime); }
  // Hands `message` (the core's JSON text) to the bridge of the document shown now, which the
  // runtime posts it to.
  Status deliver(std::string_view message);

 private:
  std::unique_ptr<RuntimeWebview> runtime_;
};

class Win32Window final : public NativeWindow {
 public:
  // The class of the backend's top-level windows, registered once by the platform.
  static ATOM register_class(HINSTANCE instance);
  // The window, hidden, at its size and place; it shows itself once the loop runs again. It
  // reports what happens in it to `events`.
  static Result<std::unique_ptr<Win32Window>> create(Win32Platform& platform,
                                                     const WindowEntry& entry, WindowEvents& events,
                                                     HICON icon);
  // The window of the backend's that `handle` is; null for any other.
  static Win32Window* of(HWND handle);
  ~Win32Window() override;

  NativeWebview& webview() override { return webview_; }
  // A menu the window cannot show (an accelerator Windows has no key for) leaves the shown one.
  Status show_menu(const Menu* menu) override;
  Status deliver(std::string_view message) override { return webview_.deliver(message); }
  Status load(const Url& address) override;
  Status show_html(std::string_view html, std::string_view base) override;
  WindowFacts facts() const override;
  WebviewFacts webview_facts() const override;
  Status toggle_maximize() override;
  Status toggle_devtools() override;
  // Returns at once: the menu opens from the window's next message, outside whatever handler
  // asked for it.
  Status popup(const Menu& menu, std::optional<PhysicalPosition> position) override;
  // The strip sits above the webview, whose bounds give up its height while it shows.
  void show_site_strip(const SiteStrip* strip) override;
  Status open_in_browser(std::string_view address) override;
  void show_about(const AboutMetadata& metadata) override;
  // The keyboard shortcuts of the menu bar shown now; null when it has none.
  HACCEL accelerators() const;

  HWND handle() const { return window_.get(); }
  const std::string& label() const { return entry_.label; }  // the record's
  // Starts making the window's webview in the environment of its profile, and returns: the
  // runtime's completions carry it on, one step after another (the environment, the webview,
  // the scripts of every document), with no loop of its own. Once made, the webview fills the
  // client area, with the run's bridge, and loads the request's address (or shows `first_page`,
  // a page of the shell's, or what the core asked for meanwhile). `fresh` makes the environment
  // anew (after its browser process ended). The first webview of a window that cannot be made
  // ends the start-up (Win32Platform::startup_failed).
  void create_webview(const WindowRequest& request, bool fresh = false,
                      const std::optional<std::string>& first_page = std::nullopt);
  Win32Webview& win32_webview() { return webview_; }
  // Shows the window when the loop next runs: after the setup hook has given it its menu.
  void show_soon();

 private:
  Win32Window(Win32Platform& platform, const WindowEntry& entry, WindowEvents& events);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void destroyed();
  void show();
  WebviewEvents webview_events();
  void process_failed(ProcessFailure failure, const std::vector<std::wstring>& frames);
  // Decides at once whether the window takes a key of the webview; what it does with it follows
  // from a posted message.
  bool key_from_webview(UINT message, WPARAM key, LPARAM lparam);
  void show_popup();
  void minimised(bool now);
  // Asks for the webview to be made anew once this event is over, showing `address` or `html`.
  Status remake_soon(const Url& address, std::optional<std::string> html);
  void remake_webview();
  void page_message(const std::wstring& source, const std::string& message);
  // The steps of making the webview, each for the creation it belongs to.
  bool creating(unsigned creation) const;
  void creation_step(const char* what);
  void environment_ready(Result<WebviewEnvironment*> environment, unsigned creation);
  void webview_ready(Result<std::unique_ptr<RuntimeWebview>> made, unsigned creation);
  void script_added(Status added, unsigned creation);
  void creation_failed(Error reason);
  void fit_webview();
  UINT dpi() const;
  // Gives the client area `width` x `height` physical pixels, or less where the monitor's work
  // area is smaller; centres the window on that work area when asked.
  void size_client(int width, int height, bool centre);
  // The non-client part of the window (frame, title and menu bar) in physical pixels.
  Extent frame() const;
  WorkArea work_area() const;
  Extent minimum_client() const;
  void min_max_info(MINMAXINFO& info) const;
  const MenuBar* shown_menu() const { return menu_ ? &*menu_ : nullptr; }
  // Makes the menu bar what shown_menu() says, the client area keeping its size.
  Status apply_menu();
  void menu_command(UINT command);

  Win32Platform& platform_;
  WindowEntry entry_;
  WindowEvents& events_;
  UniqueWindow window_;
  std::optional<MenuBar> menu_;   // the menu bar shown
  HMENU applied_menu_ = nullptr;  // what SetMenu was last given
  Win32Webview webview_;
  std::optional<FileDrops> file_drops_;
  std::unique_ptr<SiteStripWindow> site_strip_;  // made when first shown
  bool shell_page_ = false;               // the shell's own page is asked for and not yet committed
  std::optional<WindowRequest> request_;  // what the webview was made from, to make it again
  // Whether the webview is lost while the core decides what follows the end of its content (the
  // browser's end takes its environment too): what it asks for is shown in one made anew.
  enum class Lost { no, webview, environment };
  Lost lost_ = Lost::no;
  struct Remake {
    bool fresh = false;
    Url address;
    std::optional<std::string> html;
  };
  std::optional<Remake> remake_;  // asked for, carried out from the next message
  // The webview on its way: which creation it is, whether it is the window's first, the step it
  // waits for, and what it shows once made.
  struct Creation {
    unsigned id = 0;
    bool startup = false;
    int scripts_left = 2;
    std::string step;
    Url address;
    std::optional<std::string> html;
  };
  std::optional<Creation> creation_;
  unsigned creations_ = 0;
  struct Popup {
    MenuBar menu;
    POINT at;
  };
  std::optional<Popup> popup_;            // asked for, opened from the next message
  std::deque<std::string> key_commands_;  // items of shortcuts pressed in the webview, in order
  bool lone_alt_ = false;                 // Alt is down and no other key came since
  bool minimised_ = false;
  bool shown_ = false;
  Lease lease_;  // ended first: nothing given away reaches this window once it is going
};

}  // namespace shell::win32
