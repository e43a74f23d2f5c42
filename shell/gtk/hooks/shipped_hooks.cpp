// The hooks of a shipped program: none of them does anything.
#include "test_hooks.hpp"

namespace shell::gtk::test_hooks {

std::string_view keyed_script_addition() { return {}; }
void opened(std::string_view) {}
void web_context_made(WebKitWebContext*) {}
void spell_checking_set(WebKitWebContext*) {}
void watch_error_pages(WebKitWebView*) {}
void load_failed(WebKitWebView*, LoadFailureKind, const char*) {}
void web_process_ended(WebKitWebView*, CrashRecovery::Action) {}
void navigation_asked(WebKitPolicyDecisionType, WebKitNavigationAction*) {}
void drag_drop_reported(std::string_view, const DragDropEvent&) {}

}  // namespace shell::gtk::test_hooks
