#include "bars.hpp"

#include <memory>
#include <string>
#include <vector>

#include "gobject_ptr.hpp"
#include "translation.hpp"

namespace shell::gtk {
namespace {

constexpr char bars_key[] = "shell-bars";
constexpr char seen_key[] = "shell-bar-seen";
constexpr char name_key[] = "shell-bar-name";
constexpr char close_icon[] = "window-close-symbolic";

// Every widget inside `widget`, the bars' own inner parts too, depth first.
template <class Visit>
void each_inner(GtkWidget* widget, Visit& visit) {
  if (!visit(widget) || !GTK_IS_CONTAINER(widget)) return;
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) { each_inner(child, *static_cast<Visit*>(data)); },
      &visit);
}

// The text of the shown labels of `bar` that are not a button's.
std::string message_of(GtkWidget* bar) {
  std::string message;
  auto visit = [&](GtkWidget* widget) {
    if (!gtk_widget_get_visible(widget) || GTK_IS_BUTTON(widget)) return false;
    if (GTK_IS_LABEL(widget)) {
      const char* text = gtk_label_get_text(GTK_LABEL(widget));
      if (text != nullptr && *text != '\0') {
        if (!message.empty()) message += ' ';
        message += text;
      }
    }
    return true;
  };
  each_inner(bar, visit);
  return message;
}

bool shows_close_icon(GtkWidget* button) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(button));
  if (!GTK_IS_IMAGE(child) || gtk_image_get_storage_type(GTK_IMAGE(child)) != GTK_IMAGE_ICON_NAME) {
    return false;
  }
  const gchar* icon = nullptr;
  gtk_image_get_icon_name(GTK_IMAGE(child), &icon, nullptr);
  return icon != nullptr && std::string(icon) == close_icon;
}

void set_name(AtkObject* accessible, const std::string& name) {
  const char* now = atk_object_get_name(accessible);
  if (now == nullptr || name != now) atk_object_set_name(accessible, name.c_str());
}

// Names `bar` by its message and its close button; GTK names a bar again whenever its kind
// changes.
void name_bar(GtkWidget* bar) {
  AtkObject* accessible = gtk_widget_get_accessible(bar);
  if (atk_object_get_role(accessible) != ATK_ROLE_NOTIFICATION) {
    atk_object_set_role(accessible, ATK_ROLE_NOTIFICATION);
  }
  if (const auto* own = static_cast<const char*>(g_object_get_data(G_OBJECT(bar), name_key))) {
    set_name(accessible, own);
  } else if (std::string message = message_of(bar); !message.empty()) {
    set_name(accessible, message);
  }
  auto visit = [](GtkWidget* widget) {
    if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) == nullptr &&
        shows_close_icon(widget)) {
      set_name(gtk_widget_get_accessible(widget), tr("Close"));
    }
    return true;
  };
  each_inner(bar, visit);
}

// Names `bar` again whenever GTK does, from now on.
void watch(GtkWidget* bar) {
  g_object_set_data(G_OBJECT(bar), seen_key, GINT_TO_POINTER(1));
  g_signal_connect(
      bar, "notify::message-type",
      G_CALLBACK(+[](GtkWidget* changed, GParamSpec*, gpointer) { name_bar(changed); }), nullptr);
}

// The first widget in `bar` that takes the focus, or null.
GtkWidget* first_control(GtkWidget* bar) {
  GtkWidget* found = nullptr;
  auto visit = [&](GtkWidget* widget) {
    if (found != nullptr || !gtk_widget_is_drawable(widget) || !gtk_widget_is_sensitive(widget)) {
      return false;
    }
    if (gtk_widget_get_can_focus(widget)) found = widget;
    return found == nullptr;
  };
  each_inner(bar, visit);
  return found;
}

// Looks after the bars of one window.
class Bars {
 public:
  Bars(GtkWindow* window, WebKitWebView* view, GtkBox* box)
      : window_(window), view_(view), box_(box) {}

  // After every layout of the box: a bar seen for the first time is named and announced (it is
  // on screen by then); the others are named again, as their messages change.
  void laid_out() {
    GList* children = gtk_container_get_children(GTK_CONTAINER(box_));
    for (GList* item = children; item != nullptr; item = item->next) {
      auto* bar = GTK_WIDGET(item->data);
      const bool new_bar = g_object_get_data(G_OBJECT(bar), seen_key) == nullptr;
      name_bar(bar);
      if (!new_bar) continue;
      watch(bar);
      // Now that it has its role and name; GTK itself tells when it is shown again later.
      if (gtk_widget_get_mapped(bar)) {
        atk_object_notify_state_change(gtk_widget_get_accessible(bar), ATK_STATE_SHOWING, TRUE);
      }
    }
    g_list_free(children);
  }

  // F6 / Shift+F6: the next / previous of the page and the bars on screen.
  gboolean key_pressed(const GdkEventKey* event) {
    const auto other = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;
    if (event->keyval != GDK_KEY_F6 || (event->state & other) != 0) return FALSE;
    std::vector<GtkWidget*> stops{GTK_WIDGET(view_)};
    GList* children = gtk_container_get_children(GTK_CONTAINER(box_));
    for (GList* item = children; item != nullptr; item = item->next) {
      auto* bar = GTK_WIDGET(item->data);
      if (gtk_widget_is_drawable(bar) && gtk_widget_is_sensitive(bar)) stops.push_back(bar);
    }
    g_list_free(children);
    if (stops.size() == 1) return FALSE;

    GtkWidget* focus = gtk_window_get_focus(window_);
    std::size_t at = 0;
    for (std::size_t i = 1; i < stops.size(); ++i) {
      if (focus != nullptr && (focus == stops[i] || gtk_widget_is_ancestor(focus, stops[i]))) {
        at = i;
      }
    }
    const bool back = (event->state & GDK_SHIFT_MASK) != 0;
    for (std::size_t step = 1; step < stops.size(); ++step) {
      const std::size_t next =
          back ? (at + stops.size() - step) % stops.size() : (at + step) % stops.size();
      if (next == 0) {
        gtk_widget_grab_focus(stops[0]);
        return TRUE;
      }
      // The bar's first control; a bar with none is passed over.
      if (GtkWidget* control = first_control(stops[next])) {
        gtk_widget_grab_focus(control);
        return TRUE;
      }
    }
    gtk_widget_grab_focus(stops[0]);
    return TRUE;
  }

 private:
  GtkWindow* window_;    // owns the box
  WebKitWebView* view_;  // in the same window
  GtkBox* box_;          // owns this object
};

}  // namespace

void prepare_bar(GtkWidget* bar) {
  name_bar(bar);
  watch(bar);
}

void set_bar_name(GtkWidget* bar, const std::string& name) {
  g_object_set_data_full(G_OBJECT(bar), name_key, g_strdup(name.c_str()), g_free);
  name_bar(bar);
}

GtkBox* make_bars(GtkWindow* window, WebKitWebView* view) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  Bars* bars = attach(box, bars_key, std::make_unique<Bars>(window, view, GTK_BOX(box)));
  g_signal_connect(box, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer data) {
                     static_cast<Bars*>(data)->laid_out();
                   }),
                   bars);
  // Connected to the window, before its own handler: ahead of the page and of the focused widget;
  // for as long as the box lives.
  g_signal_connect_object(window, "key-press-event",
                          G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer owner) {
                            return attached<Bars>(owner, bars_key)->key_pressed(event);
                          }),
                          box, static_cast<GConnectFlags>(0));
  return GTK_BOX(box);
}

}  // namespace shell::gtk
