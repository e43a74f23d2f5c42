/*
 * Turns GTK's drag signals on a web view into enter, over, drop and leave events for a sink. The
 * signal handlers pass drags from outside the page to one FileDrops object per view, which keeps
 * the drag's stage and last position. Enter and drop need the file list, which GTK delivers later,
 * so awaiting_ remembers in order which phase asked for it; over and leave are reported without
 * asking. A leave is held back in an idle callback, because a drop may follow it.
 */
#include "file_drops.hpp"

#include <deque>
#include <memory>
#include <vector>

#include "gobject_ptr.hpp"
#include "test_hooks.hpp"

namespace shell::gtk {
namespace {

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_files(GdkDragContext* context) {
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list()) return true;
  }
  return false;
}

std::vector<std::string> file_paths(GtkSelectionData* selection) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(selection);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path) paths.emplace_back(path.get());  // only local files have a path
  }
  g_strfreev(uris);
  return paths;
}

// One drag at a time, as GTK reports it: drag-motion for enter and over, drag-leave, and
// drag-drop; the files arrive later in drag-data-received, once asked for.
class FileDrops {
 public:
  FileDrops(WebKitWebView* view, DropSink sink, std::string label)
      : view_(view), sink_(std::move(sink)), label_(std::move(label)) {}
  // The signal handlers and the idle callback hold this object's address, so it must not be
  // copied.
  FileDrops(const FileDrops&) = delete;
  FileDrops& operator=(const FileDrops&) = delete;
  ~FileDrops() { cancel_leave(); }

  // Drags that started in the page itself are WebKit's.
  bool from_page(GdkDragContext* context) const {
    return gtk_drag_get_source_widget(context) == GTK_WIDGET(view_);
  }

  void motion(GdkDragContext* context, gint x, gint y, guint time) {
    if (leave_source_ != 0) finish_leave();  // it left and came back: the leave stands
    GdkDragAction actions = gdk_drag_context_get_actions(context);
    gdk_drag_status(context,
                    (actions & GDK_ACTION_COPY) ? GDK_ACTION_COPY
                                                : gdk_drag_context_get_suggested_action(context),
                    time);
    position_ = DragPosition{static_cast<double>(x), static_cast<double>(y)};
    // Motion while the files are still awaited only updates position_, so the enter event then
    // carries the latest position rather than the first.
    if (stage_ == Stage::outside) {
      stage_ = Stage::entering;
      request_files(context, time, DragDropPhase::enter);
    } else if (stage_ == Stage::inside) {
      report(DragDropPhase::over);
    }
  }

  void leave() {
    if (stage_ == Stage::outside || leave_source_ != 0) return;
    // GTK reports a leave just before every drop too: it counts only if no drop follows.
    leave_source_ = g_idle_add(
        [](gpointer data) -> gboolean {
          auto* self = static_cast<FileDrops*>(data);
          // Cleared first, since finish_leave would otherwise remove the source that is running
          // now; the return value ends it.
          self->leave_source_ = 0;
          self->finish_leave();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void drop(GdkDragContext* context, gint x, gint y, guint time) {
    cancel_leave();
    position_ = DragPosition{static_cast<double>(x), static_cast<double>(y)};
    request_files(context, time, DragDropPhase::drop);
  }

  void data_received(GdkDragContext* context, GtkSelectionData* selection, guint time) {
    if (awaiting_.empty()) return;
    // The answers carry no phase, so they are matched to the requests by order alone.
    DragDropPhase phase = awaiting_.front();
    awaiting_.pop_front();
    files_arrived(context, phase, file_paths(selection), time);
  }

  void detach() {
    // Signals that still arrive after this find no sink in report and reach nobody.
    sink_ = nullptr;
    cancel_leave();
  }

 private:
  // Entering means the files were asked for but enter is not yet reported; inside means it is, so
  // over and leave may follow.
  enum class Stage { outside, entering, inside };

  void request_files(GdkDragContext* context, guint time, DragDropPhase phase) {
    // A drag without files, such as selected text, is still reported, at once and with no paths.
    if (!offers_files(context)) return files_arrived(context, phase, {}, time);
    awaiting_.push_back(phase);
    gtk_drag_get_data(GTK_WIDGET(view_), context, uri_list(), time);
  }

  void files_arrived(GdkDragContext* context, DragDropPhase phase, std::vector<std::string> paths,
                     guint time) {
    if (phase == DragDropPhase::enter) {
      // If the drag left and came back, two enter requests can be open: the first answer finds
      // entering and reports, the second finds inside and is ignored.
      if (stage_ != Stage::entering) return;  // it left before the files came
      stage_ = Stage::inside;
      report(DragDropPhase::enter, std::move(paths));
      return;
    }
    stage_ = Stage::outside;
    report(DragDropPhase::drop, std::move(paths));
    // Success without delete: the source is not asked to remove what was dragged.
    gtk_drag_finish(context, TRUE, FALSE, time);
  }

  void finish_leave() {
    cancel_leave();
    // Only a reported enter gets a leave; a drag that left while entering ends unseen by the sink.
    bool entered = stage_ == Stage::inside;
    stage_ = Stage::outside;
    if (entered) report(DragDropPhase::leave);
  }

  void cancel_leave() {
    if (leave_source_ != 0) g_source_remove(std::exchange(leave_source_, 0));
  }

  void report(DragDropPhase phase, std::vector<std::string> paths = {}) {
    if (!sink_) return;
    DragDropEvent event{phase, std::move(paths), position_};
    if (phase == DragDropPhase::leave) event.position = {};
    test_hooks::drag_drop_reported(label_, event);
    sink_(event);
  }

  WebKitWebView* view_;
  DropSink sink_;
  std::string label_;
  Stage stage_ = Stage::outside;
  DragPosition position_;
  std::deque<DragDropPhase> awaiting_;  // phases waiting for the dragged files, in order
  guint leave_source_ = 0;
};

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
  auto* drops = static_cast<FileDrops*>(data);
  if (drops->from_page(context)) return FALSE;
  drops->motion(context, x, y, time);
  return TRUE;  // WebKit's own handler does not run
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto* drops = static_cast<FileDrops*>(data);
  if (drops->from_page(context)) return;
  // This signal has no return value to stop it with, as motion and drop have, so its emission is
  // stopped by name.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  drops->leave();
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer data) {
  auto* drops = static_cast<FileDrops*>(data);
  if (drops->from_page(context)) return FALSE;
  drops->drop(context, x, y, time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* drops = static_cast<FileDrops*>(data);
  if (drops->from_page(context)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  drops->data_received(context, selection, time);
}

void on_view_destroy(GtkWidget*, gpointer data) { static_cast<FileDrops*>(data)->detach(); }

}  // namespace

void take_file_drops(WebKitWebView* view, DropSink sink, std::string window_label) {
  // The view owns it; its signal handlers go before its data does.
  FileDrops* drops =
      attach(view, "shell-file-drops",
             std::make_unique<FileDrops>(view, std::move(sink), std::move(window_label)));
  // These signals run the widget class's own handler last, so the handlers connected here come
  // first and can keep WebKit's from running.
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), drops);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), drops);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), drops);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), drops);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroy), drops);
}

}  // namespace shell::gtk
