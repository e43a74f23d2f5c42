/*
 * Builds a find-in-page bar that slides in above the page and drives WebKit's find controller from
 * it. Typing starts a search, the buttons and Enter step through the matches, and the controller's
 * signals bring the results back to found. A result does not say which request it answers, so
 * answers_ gets a count or step entry before a request goes out, and found takes the entries off
 * in the same order. Opening and closing the bar also add and remove the style sheet that marks
 * the current match. After detach, opening, closing and stepping do nothing.
 */
#include "find_bar.hpp"

#include <string>

#include "translation.hpp"

namespace shell::gtk {
namespace {

constexpr guint find_options =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
// More matches than this are counted as "more than"; the engine then reports G_MAXUINT.
constexpr guint most_matches = 1000;

// The current match is the page's selection, which the engine draws in a faint grey while the
// keyboard is in the find bar (the view has no focus). While the bar is open, a style sheet of the
// user's level gives it a colour that stands out from the yellow of the other matches; a page's
// own ::selection style still comes first.
constexpr char current_match_style[] = "::selection { background-color: #ff9632; color: #000000; }";

FindBar* bar_of(gpointer data) { return static_cast<FindBar*>(data); }

}  // namespace

FindBar::FindBar(WebKitWebView* view, GtkBox* box)
    : view_(view),
      finder_(GObjectPtr<WebKitFindController>::share(webkit_web_view_get_find_controller(view))) {
  revealer_ = GObjectPtr<GtkWidget>::share(gtk_revealer_new());
  gtk_revealer_set_transition_type(GTK_REVEALER(revealer_.get()),
                                   GTK_REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
  gtk_revealer_set_transition_duration(GTK_REVEALER(revealer_.get()), 120);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_margin_start(row, 6);
  gtk_widget_set_margin_end(row, 6);
  gtk_widget_set_margin_top(row, 4);
  gtk_widget_set_margin_bottom(row, 4);
  entry_ = GObjectPtr<GtkWidget>::share(gtk_search_entry_new());
  gtk_entry_set_width_chars(GTK_ENTRY(entry_.get()), 28);
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_.get()), tr("Find in page"));
  count_ = GObjectPtr<GtkWidget>::share(gtk_label_new(""));
  previous_ = GObjectPtr<GtkWidget>::share(
      gtk_button_new_from_icon_name("go-up-symbolic", GTK_ICON_SIZE_BUTTON));
  gtk_widget_set_tooltip_text(previous_.get(), tr("Previous match (Shift+Enter)"));
  next_ = GObjectPtr<GtkWidget>::share(
      gtk_button_new_from_icon_name("go-down-symbolic", GTK_ICON_SIZE_BUTTON));
  gtk_widget_set_tooltip_text(next_.get(), tr("Next match (Enter)"));
  close_ = GObjectPtr<GtkWidget>::share(
      gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON));
  gtk_widget_set_tooltip_text(close_.get(), tr("Close (Esc)"));
  for (GtkWidget* button : {previous_.get(), next_.get(), close_.get()}) {
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    // Clicking a button leaves the keyboard in the entry, so Enter and Escape keep working there.
    gtk_widget_set_focus_on_click(button, FALSE);
  }
  // Accessible names for the icon buttons, as their tooltips say.
  atk_object_set_name(gtk_widget_get_accessible(previous_.get()), tr("Previous match"));
  atk_object_set_name(gtk_widget_get_accessible(next_.get()), tr("Next match"));
  atk_object_set_name(gtk_widget_get_accessible(close_.get()), tr("Close find bar"));

  gtk_box_pack_start(GTK_BOX(row), entry_.get(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), previous_.get(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), next_.get(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), count_.get(), FALSE, FALSE, 6);
  gtk_box_pack_end(GTK_BOX(row), close_.get(), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(revealer_.get()), row);
  // The view was packed at the end first: this sits right above it.
  gtk_box_pack_end(box, revealer_.get(), FALSE, FALSE, 0);
  gtk_widget_show_all(row);
  // The revealer itself stays visible; its reveal state alone hides the row, and next and previous
  // read that state to tell whether the bar is open.
  gtk_widget_show(revealer_.get());

  // GTK emits search-changed after a short pause in typing, so a quick run of keys leads to one
  // search.
  g_signal_connect(entry_.get(), "search-changed",
                   G_CALLBACK(+[](GtkSearchEntry*, gpointer data) { bar_of(data)->search(); }),
                   this);
  g_signal_connect(entry_.get(), "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
                     // The mask drops Caps Lock and Num Lock, which would otherwise spoil the
                     // exact comparison with Shift. Shift+Enter goes back; Ctrl+Shift+Enter is not
                     // equal to Shift alone and goes forward.
                     const guint modifiers =
                         static_cast<guint>(event->state) &
                         static_cast<guint>(gtk_accelerator_get_default_mod_mask());
                     switch (event->keyval) {
                       case GDK_KEY_Return:
                       case GDK_KEY_KP_Enter:
                       case GDK_KEY_ISO_Enter:
                         if (modifiers == GDK_SHIFT_MASK) {
                           bar_of(data)->previous();
                         } else {
                           bar_of(data)->next();
                         }
                         return TRUE;
                       case GDK_KEY_Escape:
                         bar_of(data)->close();
                         return TRUE;
                       default:
                         return FALSE;
                     }
                   }),
                   this);
  g_signal_connect(previous_.get(), "clicked",
                   G_CALLBACK(+[](GtkButton*, gpointer data) { bar_of(data)->previous(); }), this);
  g_signal_connect(next_.get(), "clicked",
                   G_CALLBACK(+[](GtkButton*, gpointer data) { bar_of(data)->next(); }), this);
  g_signal_connect(close_.get(), "clicked",
                   G_CALLBACK(+[](GtkButton*, gpointer data) { bar_of(data)->close(); }), this);
  g_signal_connect(finder_.get(), "found-text",
                   G_CALLBACK(+[](WebKitFindController*, guint count, gpointer data) {
                     bar_of(data)->found(count);
                   }),
                   this);
  // A failed search comes as a signal of its own; passing it on as zero matches also takes its
  // entry off answers_.
  g_signal_connect(
      finder_.get(), "failed-to-find-text",
      G_CALLBACK(+[](WebKitFindController*, gpointer data) { bar_of(data)->found(0); }), this);
  // A web process that ends answers nothing more of what it was asked.
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason,
                                  gpointer data) { bar_of(data)->answers_.clear(); }),
                   this);
}

FindBar::~FindBar() { detach(); }

// Does its work once, so the destructor may call it again. That first call uses view_ and the
// widgets, so the view must still exist then.
void FindBar::detach() {
  if (!attached_) return;
  attached_ = false;
  for (gpointer object :
       {static_cast<gpointer>(finder_.get()), static_cast<gpointer>(entry_.get()),
        static_cast<gpointer>(next_.get()), static_cast<gpointer>(previous_.get()),
        static_cast<gpointer>(close_.get()), static_cast<gpointer>(view_)}) {
    g_signal_handlers_disconnect_by_data(object, this);
  }
}

void FindBar::open() {
  if (!attached_) return;
  show_current_match(true);
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_.get()), TRUE);
  gtk_widget_grab_focus(entry_.get());
  // Text from the last time stays in the entry: selecting it lets typing replace it, and the
  // search below brings its highlights back.
  gtk_editable_select_region(GTK_EDITABLE(entry_.get()), 0, -1);
  search();
}

void FindBar::close() {
  if (!attached_) return;
  // Takes the highlights off the page; the entry keeps its text for the next open.
  webkit_find_controller_search_finish(finder_.get());
  show_current_match(false);
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_.get()), FALSE);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::next() {
  if (!attached_) return;
  // With the bar closed this opens it and does not step, since the search in open already selects
  // a match.
  if (!gtk_revealer_get_reveal_child(GTK_REVEALER(revealer_.get()))) return open();
  // An empty entry sends no request, so nothing is recorded: an item in answers_ that gets no
  // answer would pair later results with the wrong request.
  if (*gtk_entry_get_text(GTK_ENTRY(entry_.get())) != '\0') {
    answers_.push_back(Answer::step);
    webkit_find_controller_search_next(finder_.get());
  }
}

void FindBar::previous() {
  if (!attached_) return;
  if (!gtk_revealer_get_reveal_child(GTK_REVEALER(revealer_.get()))) return open();
  if (*gtk_entry_get_text(GTK_ENTRY(entry_.get())) != '\0') {
    answers_.push_back(Answer::step);
    webkit_find_controller_search_previous(finder_.get());
  }
}

void FindBar::search() {
  const gchar* text = gtk_entry_get_text(GTK_ENTRY(entry_.get()));
  if (*text == '\0') {
    webkit_find_controller_search_finish(finder_.get());
    gtk_label_set_text(GTK_LABEL(count_.get()), "");
    return;
  }
  // The engine highlights every match, selects the first one and answers with their number. (A
  // count of its own, webkit_find_controller_count_matches, would take the highlights away.)
  answers_.push_back(Answer::count);
  webkit_find_controller_search(finder_.get(), text, find_options, most_matches);
}

// The engine answers every search and every step, in order; a step's answer counts only the match
// it went to.
void FindBar::found(guint count) {
  // Typing a word with 12 matches and then pressing Enter queues count, then step. The first
  // result shows 12 matches; the second is taken off the queue and leaves the label alone. A
  // result with nothing queued is treated as a step.
  Answer answer = Answer::step;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  // Zero is shown even for a step, as the matches may have gone from the page since the search.
  if (answer == Answer::count || count == 0) show_count(count);
}

void FindBar::show_current_match(bool shown) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  // current_match_ also records whether the sheet is installed, so opening an open bar does not
  // add it twice and closing a closed one removes nothing.
  if (shown && !current_match_) {
    // The two null lists set no limit on addresses, so the sheet applies whatever page is loaded
    // and, with all frames, inside embedded ones too.
    current_match_ = UserStyleSheetPtr(
        webkit_user_style_sheet_new(current_match_style, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
    webkit_user_content_manager_add_style_sheet(manager, current_match_.get());
  } else if (!shown && current_match_) {
    webkit_user_content_manager_remove_style_sheet(manager, current_match_.get());
    current_match_.reset();
  }
}

void FindBar::show_count(guint count) {
  std::string text;
  // With most_matches at 1000, a count of 1000 is shown as exact, while 1001 or G_MAXUINT is shown
  // as more than 1000.
  if (count == 0) {
    text = tr("No matches");
  } else if (count > most_matches) {
    text = fill(tr("More than {count} matches"), {{"count", std::to_string(most_matches)}});
  } else {
    text = fill(ntr("{count} match", "{count} matches", count), {{"count", std::to_string(count)}});
  }
  gtk_label_set_text(GTK_LABEL(count_.get()), text.c_str());
}

}  // namespace shell::gtk
