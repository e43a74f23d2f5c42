/*
 * Edits each context menu of a view in place, between the engine building it and showing it. A
 * signal handler passes the menu to a recursive pass that first drops items by their stock action,
 * then tidies the separators. No state is kept from one menu to the next.
 */
#include "context_menu.hpp"

#include <vector>

namespace shell::gtk {
namespace {

bool opens_a_window(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return true;
    default:
      return false;
  }
}

// Takes the items out of `menu` and its submenus, and then any separator left at an end or
// beside another one.
void trim(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> gone;
  for (GList* link = webkit_context_menu_get_items(menu); link != nullptr; link = link->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(link->data);
    if (opens_a_window(webkit_context_menu_item_get_stock_action(item))) {
      gone.push_back(item);
    } else if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) {
      trim(submenu);
    }
  }
  // Removal waits until the walk is over, because it changes the very list the walk follows.
  for (WebKitContextMenuItem* item : gone) webkit_context_menu_remove(menu, item);

  gone.clear();
  bool after_item = false;  // the last item kept is no separator
  WebKitContextMenuItem* pending = nullptr;
  for (GList* link = webkit_context_menu_get_items(menu); link != nullptr; link = link->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(link->data);
    if (webkit_context_menu_item_is_separator(item)) {
      // With separator, A, separator, separator, B, separator, the first goes as nothing precedes
      // it, the second is held, the third goes as its double, and B confirms the second.
      if (!after_item || pending != nullptr) {
        gone.push_back(item);
      } else {
        pending = item;
      }
      continue;
    }
    // Never reset, so it only rules out leading separators; doubled ones are caught by `pending`.
    after_item = true;
    pending = nullptr;
  }
  // Still held means no item followed it, so it ends the menu.
  if (pending != nullptr) gone.push_back(pending);
  for (WebKitContextMenuItem* item : gone) webkit_context_menu_remove(menu, item);
}

}  // namespace

void trim_context_menus(WebKitWebView* view) {
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean {
                     trim(menu);
                     return FALSE;  // the engine shows it
                   }),
                   nullptr);
}

}  // namespace shell::gtk
