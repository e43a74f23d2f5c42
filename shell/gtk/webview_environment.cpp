#include "webview_environment.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file_drops.hpp"
#include "gobject_ptr.hpp"
#include "shell/backend/ui_languages.hpp"
#include "test_hooks.hpp"

namespace shell::gtk {
namespace {

// Ctrl-, Shift- and middle-clicks on a link ask for the link in a new window. WebKitGTK would
// follow them in this one; like every other new-window request of the page they are dropped.
bool asks_for_new_window(WebKitNavigationAction* action) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    return false;
  }
  constexpr guint middle_button = 2;
  return webkit_navigation_action_get_mouse_button(action) == middle_button ||
         (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) !=
             0;
}

// Every other navigation goes ahead, whatever its address. New-window requests of scripts and
// targets end in the view's "create" signal, which opens nothing.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  test_hooks::navigation_asked(type, action);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  if (!asks_for_new_window(action)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

constexpr const char* spell_checking_key = "shell-spell-checking";

// The dictionaries of the user's languages, handed to the engine when a person first gives a
// view of the context input. The engine loads every dictionary it is named at once (megabytes in
// this process, and time at start-up), while only text a person types, drops or right-clicks is
// ever checked, and that always comes after such an input.
struct SpellChecking {
  std::vector<std::string> dictionaries;
  bool applied = false;
};

void apply_spell_checking(WebKitWebContext* context) {
  auto* state = attached<SpellChecking>(context, spell_checking_key);
  if (state == nullptr || state->applied) return;
  state->applied = true;
  std::vector<const gchar*> names;
  for (const std::string& name : state->dictionaries) names.push_back(name.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, names.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  test_hooks::spell_checking_set(context);
}

// A key, a button or a touch: handled here before the view hands it to the page, so the checker
// is on before what the input does in a text field.
bool is_input(GdkEventType type) {
  return type == GDK_KEY_PRESS || type == GDK_BUTTON_PRESS || type == GDK_TOUCH_BEGIN;
}

// A touchpad pinch would scale the page; the webview has no zoom. (WebKitGTK itself has no
// keyboard or Ctrl+wheel zoom, so those keys and wheel events simply reach the page.)
gboolean on_view_event(GtkWidget* widget, GdkEvent* event, gpointer) {
  if (is_input(event->type)) {
    apply_spell_checking(webkit_web_view_get_context(WEBKIT_WEB_VIEW(widget)));
  }
  return event->type == GDK_TOUCHPAD_PINCH ? TRUE : FALSE;
}

// Text dragged in from another program arrives with no input given to the view before it.
gboolean on_view_drag_motion(GtkWidget* widget, GdkDragContext*, gint, gint, guint, gpointer) {
  apply_spell_checking(webkit_web_view_get_context(WEBKIT_WEB_VIEW(widget)));
  return FALSE;
}

}  // namespace

bool webview_automation_requested() {
  const char* value = g_getenv("CORVEL_WEBVIEW_AUTOMATION");
  return value != nullptr && std::string_view(value) == "true";
}

void close_remote_inspection(bool automation) {
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  if (!automation) g_unsetenv("WEBKIT_INSPECTOR_SERVER");
}

void configure_web_context(WebKitWebContext* context) {
  // A certificate that does not verify ends the load; the only exceptions are the per-host ones
  // a test build adds for its loopback fixture.
  webkit_website_data_manager_set_tls_errors_policy(
      webkit_web_context_get_website_data_manager(context), WEBKIT_TLS_ERRORS_POLICY_FAIL);

  // Pages see the user's interface languages (navigator.language, Accept-Language).
  std::vector<std::string> locale_names;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    locale_names.emplace_back(*name);
  }
  std::vector<std::string> tags = language_tags(locale_names);
  std::vector<const gchar*> list;
  for (const std::string& tag : tags) list.push_back(tag.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());

  // Text fields are spell-checked in the same languages, with suggestions in their context
  // menu, from the first input a person gives a view on. The engine names dictionaries "de_DE"
  // and leaves out those it has none for.
  auto spelling = std::make_unique<SpellChecking>();
  for (std::string tag : tags) {
    std::replace(tag.begin(), tag.end(), '-', '_');
    spelling->dictionaries.push_back(std::move(tag));
  }
  attach(context, spell_checking_key, std::move(spelling));
}

void configure_webview(WebKitWebView* view, const WindowRequest& request, DropSink drops) {
  // Media may start without a user gesture (with the view's autoplay policy).
  webkit_settings_set_media_playback_requires_user_gesture(webkit_web_view_get_settings(view),
                                                           FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "event", G_CALLBACK(on_view_event), nullptr);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_view_drag_motion), nullptr);
  if (request.entry.drag_drop_enabled) {
    take_file_drops(view, std::move(drops), request.entry.label);
  }
}

}  // namespace shell::gtk
