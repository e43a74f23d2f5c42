// The port through which the Windows backend talks to the webview runtime (the system's
// separately installed, separately updated browser engine). It carries exactly what the shell
// asks of the runtime: whether one is installed, an environment per profile, a webview in a
// window's client area with fixed settings, its load and new-window events, navigation and
// script evaluation.
//
// The runtime creates environments and webviews asynchronously and completes on the thread that
// asked; an adapter waits for the completion (running the thread's messages meanwhile), so each
// call here returns its result. Every call and every event happens on the event-loop thread.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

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
  bool focus_on_creation = true;  // keyboard focus moves into the webview once it exists
};

// What a webview reports, in the runtime's order for one navigation: content loading, then
// navigation completed (successful or not). A new-window request that the handler marks handled
// opens nothing.
struct WebviewEvents {
  std::function<void(const std::wstring& uri)> content_loading;
  std::function<void(const std::wstring& uri)> navigation_completed;
  std::function<bool(const std::wstring& uri)> new_window_requested;  // true: handled
};

class RuntimeWebview {
 public:
  virtual ~RuntimeWebview() = default;
  virtual Status navigate(const std::wstring& uri) = 0;
  // Fire and forget: says only whether the script could be handed to the runtime.
  virtual Status evaluate_script(const std::wstring& script) = 0;
  // The address of the current top-level document.
  virtual std::wstring source() const = 0;
  // The webview's rectangle in its window's client area (physical pixels).
  virtual void set_bounds(const RECT& bounds) = 0;
  virtual void move_focus() = 0;
};

class WebviewEnvironment {
 public:
  virtual ~WebviewEnvironment() = default;
  virtual Result<std::unique_ptr<RuntimeWebview>> create_webview(HWND parent,
                                                                 const WebviewSettings& settings,
                                                                 WebviewEvents events) = 0;
};

class WebviewRuntime {
 public:
  virtual ~WebviewRuntime() = default;
  // The version of the installed runtime; fails when there is none.
  virtual Result<std::wstring> installed_version() = 0;
  virtual Result<std::unique_ptr<WebviewEnvironment>> create_environment(
      const EnvironmentOptions& options) = 0;
};

// The runtime this build of the backend talks to.
std::unique_ptr<WebviewRuntime> make_webview_runtime();

}  // namespace shell::win32
