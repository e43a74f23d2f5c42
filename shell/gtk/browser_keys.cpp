#include "browser_keys.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "find_bar.hpp"
#include "gobject_ptr.hpp"
#include "shell/backend/lease.hpp"
#include "webkit_handles.hpp"

namespace shell::gtk {
namespace {

enum class BrowserAction {
  none,
  find,
  find_next,
  find_previous,
  print,
  reload,
  reload_from_server,
  back,
  forward,
};

BrowserAction action_of(guint keyval, guint modifiers) {
  const guint key = gdk_keyval_to_lower(keyval);
  constexpr guint none = 0;
  constexpr guint ctrl = GDK_CONTROL_MASK;
  constexpr guint shift = GDK_SHIFT_MASK;
  struct Binding {
    guint key;
    guint modifiers;
    BrowserAction action;
  };
  static constexpr Binding bindings[] = {
      {GDK_KEY_f, ctrl, BrowserAction::find},
      {GDK_KEY_F3, none, BrowserAction::find_next},
      {GDK_KEY_g, ctrl, BrowserAction::find_next},
      {GDK_KEY_F3, shift, BrowserAction::find_previous},
      {GDK_KEY_g, ctrl | shift, BrowserAction::find_previous},
      {GDK_KEY_p, ctrl, BrowserAction::print},
      {GDK_KEY_F5, none, BrowserAction::reload},
      {GDK_KEY_r, ctrl, BrowserAction::reload},
      {GDK_KEY_Reload, none, BrowserAction::reload},
      {GDK_KEY_F5, ctrl, BrowserAction::reload_from_server},
      {GDK_KEY_F5, shift, BrowserAction::reload_from_server},
      {GDK_KEY_r, ctrl | shift, BrowserAction::reload_from_server},
      {GDK_KEY_Back, none, BrowserAction::back},
      {GDK_KEY_Forward, none, BrowserAction::forward},
  };
  for (const Binding& binding : bindings) {
    if (binding.key == key && binding.modifiers == modifiers) return binding.action;
  }
  return BrowserAction::none;
}

bool latin_letter(guint keyval) {
  return (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) ||
         (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z);
}

// The letter the same physical key gives in the first layout (keyboard group) that has Latin
// letters, for a key whose own symbol is a letter of another script; 0 when there is none.
// Browsers do the same, so that Ctrl+F stays where it is on a Russian, Greek or Hebrew layout.
guint latin_keyval_of(const GdkEventKey& event) {
  const gunichar character = gdk_keyval_to_unicode(event.keyval);
  if (character == 0 || character < 0x80 || !g_unichar_isalpha(character)) return 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event.window));
  GdkKeymapKey* raw_keys = nullptr;
  guint* raw_keyvals = nullptr;
  gint entries = 0;
  if (!gdk_keymap_get_entries_for_keycode(keymap, event.hardware_keycode, &raw_keys, &raw_keyvals,
                                          &entries)) {
    return 0;
  }
  const Unique<GdkKeymapKey, g_free> keys(raw_keys);
  const Unique<guint, g_free> keyvals(raw_keyvals);
  gint groups = 0;
  for (gint i = 0; i < entries; ++i) groups = std::max(groups, keys.get()[i].group + 1);
  for (gint group = 0; group < groups; ++group) {
    guint keyval = 0;
    // Without Shift and Caps Lock: the bindings name the lower-case letter.
    const auto state = static_cast<GdkModifierType>(
        static_cast<guint>(event.state) & ~static_cast<guint>(GDK_SHIFT_MASK | GDK_LOCK_MASK));
    if (gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode, state, group, &keyval,
                                            nullptr, nullptr, nullptr) &&
        latin_letter(keyval)) {
      return keyval;
    }
  }
  return 0;
}

BrowserAction action_of(const GdkEventKey& event) {
  const guint modifiers =
      static_cast<guint>(event.state) & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  const BrowserAction action = action_of(event.keyval, modifiers);
  if (action != BrowserAction::none) return action;
  const guint latin = latin_keyval_of(event);
  return latin != 0 ? action_of(latin, modifiers) : BrowserAction::none;
}

// Alt+Left and Alt+Right are arrow keys to the engine, which takes every arrow key as used
// (it tries to scroll) and hands none back. A script of the shell's own world, in every frame,
// watches them instead: after the page's listeners have run (a task later), a trusted keydown
// that nobody cancelled asks the shell to go back or forward. Pages cannot reach the channel.
constexpr char keys_world[] = "corvel-browser-keys";
constexpr char back_message[] = "corvelBrowserBack";
constexpr char forward_message[] = "corvelBrowserForward";
constexpr char history_keys_script[] = R"JS(
addEventListener('keydown', function (event) {
  if (!event.isTrusted || !event.altKey || event.ctrlKey || event.shiftKey || event.metaKey) return;
  var name = event.key === 'ArrowLeft' ? 'corvelBrowserBack'
           : event.key === 'ArrowRight' ? 'corvelBrowserForward' : null;
  if (name === null) return;
  setTimeout(function () {
    if (!event.defaultPrevented) window.webkit.messageHandlers[name].postMessage('');
  }, 0);
});
)JS";

// The mouse's side buttons, as X numbers them.
constexpr guint back_button = 8;
constexpr guint forward_button = 9;

class BrowserKeys {
 public:
  BrowserKeys(WebKitWebView* view, GtkBox* box) : view_(view), find_bar_(view, box) {}

  // A key the page left alone.
  bool key(const GdkEventKey& event) {
    switch (action_of(event)) {
      case BrowserAction::none:
        return false;
      case BrowserAction::find:
        find_bar_.open();
        break;
      case BrowserAction::find_next:
        find_bar_.next();
        break;
      case BrowserAction::find_previous:
        find_bar_.previous();
        break;
      case BrowserAction::print:
        print_when_idle();
        break;
      case BrowserAction::reload:
        webkit_web_view_reload(view_);
        break;
      case BrowserAction::reload_from_server:
        webkit_web_view_reload_bypass_cache(view_);
        break;
      case BrowserAction::back:
        webkit_web_view_go_back(view_);
        break;
      case BrowserAction::forward:
        webkit_web_view_go_forward(view_);
        break;
    }
    return true;
  }

  // The side buttons are the shell's: the engine would hand them to the page as other buttons.
  bool button(const GdkEventButton& event) {
    if (event.button != back_button && event.button != forward_button) return false;
    if (event.type == GDK_BUTTON_RELEASE) {
      if (event.button == back_button) {
        webkit_web_view_go_back(view_);
      } else {
        webkit_web_view_go_forward(view_);
      }
    }
    return true;
  }

  // Alt+Left or Alt+Right that the page left alone.
  void history(bool back) {
    if (back) {
      webkit_web_view_go_back(view_);
    } else {
      webkit_web_view_go_forward(view_);
    }
  }

  void detach() {
    lease_.end();
    find_bar_.detach();
  }

  // A key or button of the user's, in the page: the page may print again.
  void user_acted() { prints_unasked_ = 0; }

  // The page's window.print(): one dialog at a time, and no more than a few in a row unless the
  // user does something in the page in between (a page printing in a loop is left with no dialog).
  void page_print(WebKitPrintOperation* operation) {
    if (printing_asked_ || prints_unasked_ >= max_prints_unasked) return;
    ++prints_unasked_;
    printing_asked_ = true;
    const Rental rental = lease_.rent();
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    // The page waits for the answer (its call is synchronous): the dialog runs here.
    webkit_print_operation_run_dialog(operation,
                                      GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
    if (rental) printing_asked_ = false;
  }

 private:
  static constexpr int max_prints_unasked = 3;

  // The print dialog runs a loop of its own: not inside the engine's key event. One at a time.
  void print_when_idle() {
    if (printing_asked_) return;
    printing_asked_ = true;
    struct Pending {
      Rental rental;
      BrowserKeys* keys;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          auto* pending = static_cast<Pending*>(data);
          if (pending->rental) pending->keys->print(pending->rental);
          return G_SOURCE_REMOVE;
        },
        new Pending{lease_.rent(), this},
        [](gpointer data) { delete static_cast<Pending*>(data); });
  }

  void print(const Rental& rental) {
    auto operation = GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view_));
    // Kept while a job may still be printing, and past this object's end while the dialog runs.
    printing_ = GObjectPtr<WebKitPrintOperation>::share(operation.get());
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    webkit_print_operation_run_dialog(operation.get(),
                                      GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
    // The window may have closed meanwhile, and this object may be gone.
    if (rental) printing_asked_ = false;
  }

  WebKitWebView* view_;
  FindBar find_bar_;
  GObjectPtr<WebKitPrintOperation> printing_;
  bool printing_asked_ = false;  // from Ctrl+P or the page's print() until its dialog closes
  int prints_unasked_ = 0;       // the page's print() calls since the user last acted in the page
  Lease lease_;
};

BrowserKeys* keys_of(gpointer data) { return static_cast<BrowserKeys*>(data); }

}  // namespace

void take_browser_keys(WebKitWebView* view, GtkBox* box) {
  BrowserKeys* keys = attach(view, "shell-browser-keys", std::make_unique<BrowserKeys>(view, box));
  // After the engine's handler: only the keys it hands back, those the page did not use.
  g_signal_connect_after(view, "key-press-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
                           return keys_of(data)->key(*event) ? TRUE : FALSE;
                         }),
                         keys);
  g_signal_connect(
      view, "print",
      G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation* operation, gpointer data) -> gboolean {
        keys_of(data)->page_print(operation);
        return TRUE;
      }),
      keys);
  // Before the engine and the page: whatever the page does with them, they are the user's.
  for (const char* signal : {"key-press-event", "button-press-event"}) {
    g_signal_connect(view, signal,
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                       keys_of(data)->user_acted();
                       return FALSE;
                     }),
                     keys);
  }
  for (const char* signal : {"button-press-event", "button-release-event"}) {
    g_signal_connect(view, signal,
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
                       return keys_of(data)->button(*event) ? TRUE : FALSE;
                     }),
                     keys);
  }
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  for (const char* message : {back_message, forward_message}) {
    const std::string signal = std::string("script-message-received::") + message;
    const bool back = message == back_message;
    g_signal_connect(manager, signal.c_str(),
                     back ? G_CALLBACK(+[](WebKitUserContentManager*, gpointer, gpointer data) {
                       keys_of(data)->history(true);
                     })
                          : G_CALLBACK(+[](WebKitUserContentManager*, gpointer, gpointer data) {
                              keys_of(data)->history(false);
                            }),
                     keys);
    webkit_user_content_manager_register_script_message_handler_in_world(manager, message,
                                                                         keys_world);
  }
  const UserScriptPtr script(webkit_user_script_new_for_world(
      history_keys_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, keys_world, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     g_signal_handlers_disconnect_by_data(
                         webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(widget)), data);
                     keys_of(data)->detach();
                   }),
                   keys);
}

}  // namespace shell::gtk
