// The shell side of the page-to-host call bridge: every call from a page's keyed script comes
// here from the backend, is decoded, judged against the page command table and, when it goes on,
// runs in its command group. The whole reply goes back through the backend's reply; a call
// without the run's bridge key gets none. The backends' reports of what pages listen to (their
// menu items and tray icons used, drags over a window) come here too, and go to the listeners.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_groups/builtin_groups.hpp"
#include "command_groups/event_group.hpp"
#include "shell/backend/command_backend.hpp"
#include "shell/backend/platform.hpp"
#include "shell/drag_drop.hpp"
#include "shell/page_command_table.hpp"
#include "shell/url.hpp"
#include "window_policy.hpp"
#include "wire_message.hpp"

namespace shell {

struct BridgeSetup {
  std::string key;  // the run's bridge key
  std::optional<Url> web_app_url;
  const PageCommandTable* table = nullptr;  // null grants nothing
  CommandBackend* backend = nullptr;        // null: the groups that read the platform refuse
  WindowDirectory* windows = nullptr;       // null: likewise for what they read of windows
  AppFacts app;
  std::string working_directory;  // what relative paths resolve against
  paths::Style path_style = paths::native_style();
};

// The bridge of an application built from `context`.
BridgeSetup bridge_setup(const Context& context, std::string_view key, CommandBackend* backend,
                         WindowDirectory* windows);

class Bridge {
 public:
  explicit Bridge(BridgeSetup setup);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Decodes, judges and runs one call from the webview labelled `webview_label` in the window
  // labelled `window_label` (grants name either; the application gives each window one webview,
  // of the window's label); `reply` is called at most once, with the whole reply for the calling
  // document (wire_message.hpp), and never for a call without the run's key. On the event-loop
  // thread only.
  void handle(std::string_view window_label, std::string_view webview_label, const PageCall& call,
              const PageReply& reply);

  // The webview is gone: its listeners and resources go with it.
  void webview_gone(std::string_view webview_label);
  // The webview started loading another document: what its documents made (images, menus, tray
  // icons) is released; installed menus are taken down and tray icons removed.
  void page_leaving(std::string_view webview_label);

  // A backend's report of a click on a page's menu item (an id with page_item_id_prefix) or of
  // the use of a page's tray icon: the event goes to the document that made it, if it is still
  // there. False when no page's item or icon has the id.
  bool page_menu_used(std::string_view item_id);
  bool page_tray_used(const TrayEvent& event);
  // A backend's report of a drag over the window labelled `window_label`: the event goes to the
  // window's listeners.
  void drag_drop(std::string_view window_label, const DragDropEvent& event);

  // The program's own menu (what a page's default menu copies).
  void set_program_menu(std::optional<Menu> menu) { objects_.set_program_menu(std::move(menu)); }

  ResourceTable& resources() { return resources_; }

 private:
  void note_document(std::string_view webview_label, std::string_view document);

  std::string key_;
  std::optional<Url> web_app_url_;
  const PageCommandTable* table_;
  RefusingBackend no_backend_;  // what the groups use when the setup gives no backend
  NoWindows no_windows_;        // and when it gives no windows
  ResourceTable resources_;
  PageObjects objects_;
  GroupRegistry groups_;
  EventGroup* events_ = nullptr;  // owned by groups_
  // Per webview, the documents its calls came from, the latest first. A document restored from
  // the page cache finds what it registered again, as long as it is among these.
  static constexpr std::size_t kept_documents = 4;
  std::map<std::string, std::vector<std::string>, std::less<>> documents_;
};

// Whether a document's report of itself holds together: `origin` is a bare origin
// ("scheme://host[:port]") and `url` lies on it. A document with an opaque origin ("null")
// cannot prove where it comes from.
bool origin_is_provable(std::string_view origin, std::string_view url);

}  // namespace shell
