// The tray icons pages make: their state, the icons shown by the backend, and what a backend's
// report of the use of one tells the page that made it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "menu_tree.hpp"
#include "shell/backend/command_backend.hpp"
#include "shell/tray.hpp"
#include "shell_event.hpp"

namespace shell {

class Trays;

struct TrayResource final : Resource {
  static constexpr std::string_view what = "a tray icon";
  TrayResource(Trays& held_in, DocumentRef made_by) : trays(held_in), owner(std::move(made_by)) {}
  void released() override;

  Trays& trays;
  DocumentRef owner;
  std::string id;  // what the page sees
  std::uint32_t rid = 0;
  TrayState state;  // without its menu, which is drawn from `menu` when shown
  std::shared_ptr<MenuNode> menu;
  std::optional<std::string> temp_dir_path;
};

class Trays {
 public:
  explicit Trays(CommandBackend& backend) : backend_(backend) {}

  // Keeps the icon (which has its rid) under a key of its own.
  void add(TrayResource& tray);
  // Hands the backend the icon's whole state.
  Status show(const TrayResource& tray);
  void remove(TrayResource& tray);
  // The page's icon of that id, if any.
  TrayResource* find(std::string_view webview_label, std::string_view id) const;
  // The node changed: the icons whose menu holds it are shown again.
  Status show_again(const MenuNode& node);

  // The event the backend's report makes in the page that owns the icon, if it is still there.
  std::optional<ShellEvent> tray_event(const TrayEvent& event) const;

 private:
  CommandBackend& backend_;
  std::map<std::string, TrayResource*, std::less<>> trays_;  // by key
};

}  // namespace shell
