// What a test program of this backend adds to it, all in one place. The backend calls these at
// fixed points; a shipped program links the definitions of hooks/shipped_hooks.cpp, which do
// nothing, and a test program those of hooks/test_hooks.cpp. The choice is made at link time
// (CMakeLists.txt: shell_backend), so a shipped program carries none of the test code.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "shell/backend/crash_recovery.hpp"
#include "shell/backend/load_error_page.hpp"
#include "shell/drag_drop.hpp"

namespace shell::gtk::test_hooks {

// Script added to the keyed script, inside its closure (may use its `received`); empty when
// shipped.
std::string_view keyed_script_addition();

// The event loop is about to run; `bridge_key` is this run's key.
void opened(std::string_view bridge_key);

// A new web context, before any view uses it.
void web_context_made(WebKitWebContext* context);

// Spell checking of `context` is settled.
void spell_checking_set(WebKitWebContext* context);

// `view` shows the shell's error pages (load_errors.hpp).
void watch_error_pages(WebKitWebView* view);
// The load of `uri` failed and `view` is loading the error page of `kind` in its place.
void load_failed(WebKitWebView* view, LoadFailureKind kind, const char* uri);
// The web process of `view` ended unexpectedly and `action` was taken.
void web_process_ended(WebKitWebView* view, CrashRecovery::Action action);

// The view is asked whether to follow a navigation of one of its frames (`type`: a navigation or a
// new window), before anything decides it.
void navigation_asked(WebKitPolicyDecisionType type, WebKitNavigationAction* action);

// A drag-and-drop event of a window, before it reaches the core.
void drag_drop_reported(std::string_view window_label, const DragDropEvent& event);

}  // namespace shell::gtk::test_hooks
