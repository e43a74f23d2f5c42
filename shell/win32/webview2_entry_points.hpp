// The entry points of the webview runtime that the WebView2 adapter calls, and where a program
// gets them. A shipped program loads the SDK's loader, WebView2Loader.dll, from its own folder
// (webview2_loader.cpp); test programs link a fake runtime of their own in its place. Every
// program links exactly one of the two.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>

#include "WebView2.h"
#include "handles.hpp"
#include "shell/result.hpp"
#include "webview_runtime.hpp"

namespace shell::win32 {

struct WebView2EntryPoints {
  using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);
  using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(
      PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed);

  AvailableVersion available_version = nullptr;    // GetAvailableCoreWebView2BrowserVersionString
  CreateEnvironment create_environment = nullptr;  // CreateCoreWebView2EnvironmentWithOptions
};

// The entry points with the module they live in, which stays loaded as long as this does.
struct WebView2Library {
  UniqueModule module;  // none when the entry points are linked in
  WebView2EntryPoints entry_points;
  // How long creating an environment or a webview may take: a runtime that does not answer in
  // that time is treated as missing.
  std::chrono::milliseconds creation_limit = std::chrono::seconds(30);
};

using WebView2LibraryLoader = std::function<Result<WebView2Library>()>;

// What this program links: the SDK's loader, or a test's fake runtime.
Result<WebView2Library> load_webview2_library();

// The adapter over the runtime that `loader` reaches, loaded when the backend opens.
std::unique_ptr<WebviewRuntime> make_webview2_runtime(WebView2LibraryLoader loader);

}  // namespace shell::win32
