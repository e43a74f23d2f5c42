// The webview runtime's entry points in a shipped program: the SDK's loader library, which ships
// beside the program and is loaded from the program's own folder only, never from the search path.
#include "native_errors.hpp"
#include "text.hpp"
#include "webview2_entry_points.hpp"
#include "webview_options.hpp"

namespace shell::win32 {
namespace {

constexpr wchar_t loader_name[] = L"WebView2Loader.dll";

template <class Function>
Function entry_point(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

Result<WebView2Library> load_webview2_library() {
  auto folder = program_folder();
  if (!folder) return folder.error();
  const std::wstring path = *folder + L"\\" + loader_name;
  WebView2Library library;
  library.module.reset(LoadLibraryExW(
      path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!library.module) {
    return from_last_error("cannot load the webview runtime's loader " + narrow(path));
  }
  library.entry_points.available_version = entry_point<WebView2EntryPoints::AvailableVersion>(
      library.module.get(), "GetAvailableCoreWebView2BrowserVersionString");
  library.entry_points.create_environment = entry_point<WebView2EntryPoints::CreateEnvironment>(
      library.module.get(), "CreateCoreWebView2EnvironmentWithOptions");
  if (!library.entry_points.available_version || !library.entry_points.create_environment) {
    return errors::platform("the webview runtime's loader " + narrow(path) +
                            " lacks its entry points");
  }
  return library;
}

}  // namespace shell::win32
