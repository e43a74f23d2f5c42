// The window's find bar: a slim bar above the page with a search field, the number of matches,
// previous / next and close, over the webview's WebKitFindController (which highlights every
// match in yellow; the current one, the selection, stands out in orange). Enter goes to the next
// match, Shift+Enter to the previous one, Esc closes the bar and gives the keyboard back to the
// page.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>

#include "gobject_ptr.hpp"
#include "webkit_handles.hpp"

namespace shell::gtk {

class FindBar {
 public:
  // Packs the bar, hidden, into `box` above `view`.
  FindBar(WebKitWebView* view, GtkBox* box);
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;
  ~FindBar();

  // Shows the bar with the keyboard in its field, its text selected, and searches again.
  void open();
  void close();
  void next();
  void previous();
  // The view is going: nothing reaches this object from now on.
  void detach();

 private:
  void search();
  void show_count(guint count);
  // The engine's answer to the oldest search or step not answered yet: the number of matches.
  void found(guint count);
  // Draws the current match (the selection) in a colour of its own while the bar is open.
  void show_current_match(bool shown);

  enum class Answer { count, step };

  WebKitWebView* view_;
  // The view's finder and the bar's widgets, held so that they can be let go in any order.
  GObjectPtr<WebKitFindController> finder_;
  GObjectPtr<GtkWidget> revealer_;
  GObjectPtr<GtkWidget> entry_;
  GObjectPtr<GtkWidget> count_;
  GObjectPtr<GtkWidget> previous_;
  GObjectPtr<GtkWidget> next_;
  GObjectPtr<GtkWidget> close_;
  std::deque<Answer> answers_;  // what the engine's next answers are to, oldest first
  UserStyleSheetPtr current_match_;
  bool attached_ = true;
};

}  // namespace shell::gtk
