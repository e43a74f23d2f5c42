/*
 * Turns a list of MenuItem values into GTK item widgets. append_menu_items builds each item
 * through build_item, which calls append_menu_items again for a submenu, so nesting is handled by
 * recursion. An item that can be picked carries its own copy of the callback and id, released with
 * its signal handler. Shortcuts are parsed, translated by gdk_accelerator and bound in the shared
 * accelerator group. Popups are torn down in two steps: the close signal only schedules the
 * destruction, which runs from an idle callback.
 */
#include "menu_widgets.hpp"

#include "accelerator_keys.hpp"
#include "gobject_ptr.hpp"

namespace shell::gtk {
namespace {

constexpr int icon_size = 16;  // logical pixels, as GTK's own menu icons

// Holds copies, so a widget depends on neither the MenuItem nor the MenuPick it was built from.
struct Activation {
  MenuPick pick;
  std::string id;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* activation = static_cast<Activation*>(data);
  activation->pick(activation->id);
}

void free_activation(gpointer data, GClosure*) { delete static_cast<Activation*>(data); }

// g_bytes_new copies the pixels, so the pixbuf may outlive `image`. The row length is width * 4,
// as RGBA rows are packed without padding. The result may be null, which the caller checks.
GObjectPtr<GdkPixbuf> icon_pixbuf(const Image& image) {
  const GBytesPtr bytes(g_bytes_new(image.rgba().data(), image.rgba().size()));
  auto full = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width()),
      static_cast<int>(image.height()), static_cast<int>(image.width() * 4)));
  if (!full || (image.width() <= icon_size && image.height() <= icon_size)) return full;
  // The longer side to the icon size, the proportions kept.
  const double scale = static_cast<double>(icon_size) / std::max(image.width(), image.height());
  // A 64x32 image has scale 0.25 and becomes 16x8. For 100x1 the height 0.16 truncates to 0, and
  // the lower bound makes it 1, since a pixbuf cannot have an empty side.
  const int width = std::max(1, static_cast<int>(image.width() * scale));
  const int height = std::max(1, static_cast<int>(image.height() * scale));
  return GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_scale_simple(full.get(), width, height, GDK_INTERP_BILINEAR));
}

// An item whose text sits beside an image.
GtkWidget* icon_item(const MenuItem& item) {
  GtkWidget* widget = gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  if (item.icon) {
    auto pixbuf = icon_pixbuf(*item.icon);
    if (pixbuf)
      gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf.get()), FALSE, FALSE, 0);
  }
  GtkWidget* label = gtk_accel_label_new(item.label.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  // The label takes its shortcut text from the item widget, so the accelerator that build_item
  // adds later shows up here too.
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(widget), box);
  return widget;
}

// Returns a floating widget; the menu shell it is appended to takes ownership.
GtkWidget* build_item(const MenuItem& item, GtkAccelGroup* accelerators, const MenuPick& pick) {
  GtkWidget* widget = nullptr;
  switch (item.kind) {
    case MenuItemKind::separator:
      return gtk_separator_menu_item_new();
    // The parent item gets no handler: only the items inside the submenu report a pick.
    case MenuItemKind::submenu: {
      widget = gtk_menu_item_new_with_label(item.label.c_str());
      GtkWidget* submenu = gtk_menu_new();
      if (accelerators) gtk_menu_set_accel_group(GTK_MENU(submenu), accelerators);
      append_menu_items(GTK_MENU_SHELL(submenu), item.items, accelerators, pick);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
      gtk_widget_set_sensitive(widget, item.enabled);
      return widget;
    }
    case MenuItemKind::check:
      widget = gtk_check_menu_item_new_with_label(item.label.c_str());
      // Set before the handler is connected: setting it activates the item.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
      break;
    case MenuItemKind::icon:
      widget = icon_item(item);
      break;
    case MenuItemKind::text:
    case MenuItemKind::about:
      // Labels are shown as written: no mnemonic, so no access key.
      widget = gtk_menu_item_new_with_label(item.label.c_str());
      break;
  }
  g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate), new Activation{pick, item.id},
                        free_activation, GConnectFlags{});
  // Without a group the shortcut is neither bound nor shown.
  if (item.accelerator && accelerators) {
    // The core let only readable shortcuts through; one GTK cannot bind is shown without one.
    guint key = 0;
    GdkModifierType modifiers{};
    if (auto parsed = parse_accelerator(*item.accelerator);
        parsed && gdk_accelerator(*parsed, key, modifiers)) {
      gtk_widget_add_accelerator(widget, "activate", accelerators, key, modifiers,
                                 GTK_ACCEL_VISIBLE);
    }
  }
  gtk_widget_set_sensitive(widget, item.enabled);
  return widget;
}

}  // namespace

// `key` and `modifiers` are written even when the result is false, so use them only after true.
bool gdk_accelerator(const Accelerator& accelerator, guint& key, GdkModifierType& modifiers) {
  switch (accelerator.kind) {
    case Accelerator::KeyKind::character: {
      const char c = accelerator.character;
      // ASCII capitals are folded to lower case ('C' gives 'c'); Shift is expressed by the
      // modifier mask alone.
      const auto lower = static_cast<gunichar>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      key = gdk_unicode_to_keyval(lower);
      break;
    }
    case Accelerator::KeyKind::function:
      // Function keys count from 1: 5 gives GDK_KEY_F1 + 4, which is F5.
      key = GDK_KEY_F1 + accelerator.function - 1u;
      break;
    case Accelerator::KeyKind::named:
      key = named_keyval(accelerator.named);
      break;
  }
  int mask = 0;
  if (accelerator.ctrl) mask |= GDK_CONTROL_MASK;
  if (accelerator.alt) mask |= GDK_MOD1_MASK;
  if (accelerator.shift) mask |= GDK_SHIFT_MASK;
  if (accelerator.super) mask |= GDK_SUPER_MASK;
  modifiers = static_cast<GdkModifierType>(mask);
  return gtk_accelerator_valid(key, modifiers) != FALSE;
}

// Items are added after whatever `shell` already holds, in the order of the vector.
void append_menu_items(GtkMenuShell* shell, const std::vector<MenuItem>& items,
                       GtkAccelGroup* accelerators, const MenuPick& pick) {
  for (const MenuItem& item : items) {
    gtk_menu_shell_append(shell, build_item(item, accelerators, pick));
  }
}

void destroy_when_idle(GtkWidget* widget) {
  // The strong reference keeps the pointer valid until the idle callback has run, even if the
  // widget's other owners drop it first. The source runs once, and its destroy notify then
  // releases the reference.
  auto* held = new GObjectPtr<GtkWidget>(GObjectPtr<GtkWidget>::share(widget));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        gtk_widget_destroy(static_cast<GObjectPtr<GtkWidget>*>(data)->get());
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<GObjectPtr<GtkWidget>*>(data); });
}

void destroy_once_closed(GtkWidget* popup) {
  g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     destroy_when_idle(GTK_WIDGET(shell));
                   }),
                   nullptr);
}

}  // namespace shell::gtk
