// The port through which the Windows backend talks to the webview runtime (the system's
// separately installed, separately updated browser engine). It carries exactly what the shell
// asks of the runtime: whether one is installed, an environment per profile, a webview in a
// window's client area with fixed settings, its load, new-window and message events, navigation,
// script evaluation and the scripts that every new document gets.
//
// The runtime creates environments and webviews, and adds document scripts, asynchronously: each
// such call here takes what to do once it is done, which is called once, with an error at once
// when the runtime refuses to start, otherwise later from the thread's messages (from inside the
// runtime's completion, where no loop of one's own may run). Nobody waits in a loop of their own.
// Every call and every event happens on the event-loop thread.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend/load_error_page.hpp"
#include "shell/config.hpp"
#include "shell/result.hpp"

namespace shell::win32 {

// What the environment shared by a profile's webviews is created with.
struct EnvironmentOptions {
  std::wstring user_data_folder;
  std::wstring additional_browser_arguments;
  std::wstring language;  // a locale name such as "en-US"
  bool browser_extensions_enabled = false;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::default_style;
};

// Applied once, when a webview is created. The default background is always the runtime's own.
struct WebviewSettings {
  bool status_bar = false;
  bool default_context_menus = true;
  bool zoom_control = false;  // Ctrl+wheel, Ctrl+plus/minus/0 and pinch zoom
  bool dev_tools = false;
  bool scripts = true;
  bool browser_accelerator_keys = true;
  bool general_autofill = true;
  bool swipe_navigation = false;
  bool non_client_region_support = true;
  bool visible = true;
  bool focus_on_creation = true;       // keyboard focus moves into the webview once it exists
  bool shell_takes_file_drops = true;  // files dropped from outside go to the shell, not the page
};

// What a webview reports, in the runtime's order for one navigation: content loading, then
// navigation completed, which comes after a failed navigation too. A navigation reports a failure
// (network, name resolution or certificate) only when the runtime showed its own error page for
// it: a navigation that became a download also ends "unsuccessfully", and is no failure. A process
// failure is reported for the top-level page's process, the browser's, a page that stopped
// answering, and a frame's process (with the addresses of the frames it showed). A new-window
// request that the handler marks handled opens nothing. A web message comes from the script of the
// top-level document whose address the runtime gives as `source`; messages of frames never arrive
// here.
// Which process behind a webview failed: the page's own (the webview lives on and can load
// again), the browser's (the webview is gone with it and must be made anew), the page's that has
// stopped answering (reported again every few seconds while it does not), or a frame's.
enum class ProcessFailure { content, browser, unresponsive, frame };

struct WebviewEvents {
  // `error_page`: the runtime's own error page for a failed navigation is committed.
  std::function<void(const std::wstring& uri, bool error_page)> content_loading;
  std::function<void(const std::wstring& uri, const std::optional<LoadFailure>& failure)>
      navigation_completed;
  std::function<bool(const std::wstring& uri)> new_window_requested;  // true: handled
  std::function<void(const std::wstring& source, const std::string& message)> web_message;
  // For a frame: the addresses of the frames that the ended process showed.
  std::function<void(ProcessFailure failure, const std::vector<std::wstring>& frames)>
      process_failed;
  // A key pressed or released while the webview has the focus, offered to the window before the
  // page sees it (WM_KEYDOWN, WM_SYSKEYDOWN, WM_KEYUP or WM_SYSKEYUP, with the virtual key and the
  // lParam of the key message): the keys of the window's menu bar work there too. The runtime waits
  // for the answer (its input is synchronous), so the handler only decides and acts later. True:
  // the window uses it, the page gets nothing.
  std::function<bool(UINT message, WPARAM key, LPARAM lparam)> key_pressed;
};

class RuntimeWebview {
 public:
  virtual ~RuntimeWebview() = default;
  virtual Status navigate(const std::wstring& uri) = 0;
  // Shows `html` as a document of its own, without loading anything.
  virtual Status navigate_to_string(const std::wstring& html) = 0;
  // Fire and forget: says only whether the script could be handed to the runtime.
  virtual Status evaluate_script(const std::wstring& script) = 0;
  // Runs `script` at the start of every later document, before any script of the page; `done`
  // hears whether the runtime took it.
  virtual void add_document_script(const std::wstring& script,
                                   std::function<void(Status)> done) = 0;
  // Sends `message` to the current top-level document's scripts.
  virtual Status post_message(const std::wstring& message) = 0;
  // The address of the current top-level document.
  virtual std::wstring source() const = 0;
  // The webview's rectangle in its window's client area (physical pixels).
  virtual void set_bounds(const RECT& bounds) = 0;
  // The window moved on the screen: what the runtime places beside the page (pop-ups of its
  // own, like a select's list) follows.
  virtual void window_moved() = 0;
  virtual void move_focus() = 0;
  // Hidden, the webview stops drawing and lowers its use of processor and memory.
  virtual void set_visible(bool visible) = 0;
};

template <class Value>
using Completed = std::function<void(Result<Value>)>;

class WebviewEnvironment {
 public:
  virtual ~WebviewEnvironment() = default;
  // A webview in `parent`'s client area; its events follow once `done` has it.
  virtual void create_webview(HWND parent, const WebviewSettings& settings, WebviewEvents events,
                              Completed<std::unique_ptr<RuntimeWebview>> done) = 0;
};

class WebviewRuntime {
 public:
  virtual ~WebviewRuntime() = default;
  // Makes the runtime reachable (its loader); a failure stops start-up.
  virtual Status load() = 0;
  // The version of the installed runtime; fails when there is none.
  virtual Result<std::wstring> installed_version() = 0;
  virtual void create_environment(const EnvironmentOptions& options,
                                  Completed<std::unique_ptr<WebviewEnvironment>> done) = 0;
  // How long a creation may take before the runtime counts as not answering.
  virtual std::chrono::milliseconds creation_limit() const = 0;
};

// The runtime this build of the backend talks to: the WebView2 adapter over the entry points that
// the program links (webview2_entry_points.hpp).
std::unique_ptr<WebviewRuntime> make_webview_runtime();

}  // namespace shell::win32
