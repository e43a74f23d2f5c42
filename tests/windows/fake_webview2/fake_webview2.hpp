// A fake WebView2 runtime for the tests of the Windows backend, which cannot run the real one.
// Its classes implement the SDK's own interfaces (on stubs generated from the SDK's header), and
// it stands in for the loader's two entry points, so the adapter talks to it exactly as it talks
// to the runtime. It completes creation asynchronously through the thread's messages, as the
// runtime does. Like the runtime it spans two processes: the webview's host window is made in the
// program's process, its content window by a helper program of the test suite
// (content_process.cpp) standing in for the browser process.
//
// What it was asked is written as JSON lines to "FakeWebView2.jsonl" in the profile folder it was
// given. Tests drive it like a page and the user would, from another process, with WM_COPYDATA
// messages to its webview window (class "CorvelFakeWebview"): the data is a JSON object whose
// "do" names the action (see fake_webview2.cpp). In-process tests use `find_fake_webview`.
#pragma once

#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>

namespace fake_webview2 {

inline constexpr wchar_t webview_class[] = L"CorvelFakeWebview";
inline constexpr wchar_t record_name[] = L"FakeWebView2.jsonl";
inline constexpr ULONG_PTR command_tag = 0x46414B45;  // "FAKE"

// Carries out one action on the fake webview whose window is `window`, in this process; gives
// its answer (an object, empty when there is nothing to tell).
nlohmann::json act(HWND window, const nlohmann::json& action);

}  // namespace fake_webview2
