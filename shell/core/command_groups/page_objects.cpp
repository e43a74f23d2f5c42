#include "page_objects.hpp"

#include <algorithm>
#include <cmath>

#include "command_group.hpp"

namespace shell {
namespace {

MenuItemKind item_kind(NodeKind kind) {
  switch (kind) {
    case NodeKind::submenu:
    case NodeKind::menu:
      return MenuItemKind::submenu;
    case NodeKind::check:
      return MenuItemKind::check;
    case NodeKind::icon:
      return MenuItemKind::icon;
    case NodeKind::separator:
      return MenuItemKind::separator;
    case NodeKind::text:
      break;
  }
  return MenuItemKind::text;
}

MenuItem item_snapshot(const MenuNode& node) {
  MenuItem item;
  if (node.program_item) {
    item = *node.program_item;
    item.label = node.text;
    item.enabled = node.enabled;
    return item;
  }
  item.kind = item_kind(node.kind);
  item.id = node.core_id;
  item.label = node.text;
  item.enabled = node.enabled;
  item.accelerator = node.accelerator;
  item.checked = node.checked;
  item.icon = node.icon;
  for (const auto& child : node.items) item.items.push_back(item_snapshot(*child));
  return item;
}

const char* tray_event_type(TrayEventKind kind) {
  switch (kind) {
    case TrayEventKind::click:
      return "Click";
    case TrayEventKind::double_click:
      return "DoubleClick";
    case TrayEventKind::enter:
      return "Enter";
    case TrayEventKind::move:
      return "Move";
    case TrayEventKind::leave:
      break;
  }
  return "Leave";
}

const char* button_name(MouseButton button) {
  switch (button) {
    case MouseButton::left:
      return "Left";
    case MouseButton::right:
      return "Right";
    case MouseButton::middle:
      break;
  }
  return "Middle";
}

Error bytes_expected(std::string_view command, const char* name) {
  return Error{"invalid argument " + std::string(name) + " of command " + std::string(command) +
               ": expected an array of numbers from 0 to 255"};
}

// The items of an array of bytes, as JSON numbers or as the bridge's bytes.
std::size_t byte_count(const nlohmann::json& value) {
  return value.is_binary() ? value.get_binary().size() : value.size();
}

}  // namespace

const char* kind_name(NodeKind kind) {
  switch (kind) {
    case NodeKind::menu:
      return "Menu";
    case NodeKind::submenu:
      return "Submenu";
    case NodeKind::text:
      return "MenuItem";
    case NodeKind::check:
      return "Check";
    case NodeKind::icon:
      return "Icon";
    case NodeKind::separator:
      break;
  }
  return "Predefined";
}

void MenuNode::released() {
  rid = 0;
  if (kind == NodeKind::menu) objects.uninstall(*this);
}

void TrayResource::released() {
  rid = 0;
  objects.remove_tray(*this);
}

std::uint32_t PageObjects::add_node(const std::shared_ptr<MenuNode>& node,
                                    std::optional<std::string> page_id) {
  // Ids of nodes that are gone are swept once the map has doubled since the last sweep: a sweep
  // on every addition made a menu of n items cost n squared.
  if (nodes_.size() >= 2 * swept_size_) {
    std::erase_if(nodes_, [](const auto& entry) { return entry.second.expired(); });
    swept_size_ = std::max<std::size_t>(nodes_.size(), minimum_sweep);
  }
  node->core_id = std::string(page_item_id_prefix) + std::to_string(next_node_++);
  nodes_[node->core_id] = node;
  node->rid = resources_.add(node->owner.webview_label, node->owner.document, node);
  node->id = page_id ? std::move(*page_id) : std::to_string(node->rid);
  return node->rid;
}

std::uint32_t PageObjects::hold(const std::shared_ptr<MenuNode>& node) {
  if (node->rid == 0) {
    node->rid = resources_.add(node->owner.webview_label, node->owner.document, node);
  }
  return node->rid;
}

nlohmann::json PageObjects::describe(const std::shared_ptr<MenuNode>& node) {
  return {{"rid", hold(node)}, {"kind", kind_name(node->kind)}, {"id", node->id}};
}

Menu PageObjects::snapshot(const MenuNode& menu) const {
  Menu shown{menu.core_id, {}};
  for (const auto& child : menu.items) shown.items.push_back(item_snapshot(*child));
  return shown;
}

bool PageObjects::holds(const MenuNode& menu, const MenuNode& node) {
  if (&menu == &node) return true;
  return std::any_of(menu.items.begin(), menu.items.end(),
                     [&](const auto& child) { return holds(*child, node); });
}

Result<std::shared_ptr<MenuNode>> PageObjects::install(std::string_view window_label,
                                                       const std::shared_ptr<MenuNode>& menu) {
  if (backend_ == nullptr) return Error{"this shell cannot show a page's menu"};
  const Menu shown = snapshot(*menu);
  if (Status set = backend_->set_window_menu(window_label, &shown); !set) return set.error();
  std::shared_ptr<MenuNode> previous;
  auto found = installed_.find(window_label);
  if (found != installed_.end()) {
    previous = std::move(found->second);
    found->second = menu;
  } else {
    installed_.emplace(std::string(window_label), menu);
  }
  return previous == menu ? nullptr : previous;
}

Status PageObjects::changed(const MenuNode& node) {
  if (backend_ == nullptr) return Status::ok();
  Status outcome;
  for (const auto& [window_label, menu] : installed_) {
    if (!holds(*menu, node)) continue;
    const Menu shown = snapshot(*menu);
    if (Status set = backend_->set_window_menu(window_label, &shown); !set && outcome) {
      outcome = set;
    }
  }
  for (const auto& [key, tray] : trays_) {
    if (!tray->menu || !holds(*tray->menu, node)) continue;
    if (Status set = show(*tray); !set && outcome) outcome = set;
  }
  return outcome;
}

void PageObjects::uninstall(const MenuNode& menu) {
  for (auto entry = installed_.begin(); entry != installed_.end();) {
    if (entry->second.get() == &menu) {
      if (backend_ != nullptr) (void)backend_->set_window_menu(entry->first, nullptr);
      entry = installed_.erase(entry);
    } else {
      ++entry;
    }
  }
}

void PageObjects::window_gone(std::string_view window_label) {
  if (auto found = installed_.find(window_label); found != installed_.end()) {
    installed_.erase(found);
  }
}

void PageObjects::add_tray(TrayResource& tray) {
  tray.state.key = "page-tray:" + std::to_string(tray.rid);
  trays_[tray.state.key] = &tray;
}

Status PageObjects::show(TrayResource& tray) {
  if (backend_ == nullptr) return Error{"this shell cannot show tray icons"};
  TrayState shown = tray.state;
  if (tray.menu) shown.menu = snapshot(*tray.menu);
  return backend_->show_tray(shown);
}

void PageObjects::remove_tray(TrayResource& tray) {
  if (trays_.erase(tray.state.key) == 0) return;
  if (backend_ != nullptr) backend_->remove_tray(tray.state.key);
}

TrayResource* PageObjects::find_tray(std::string_view webview_label, std::string_view id) const {
  for (const auto& [key, tray] : trays_) {
    if (tray->owner.webview_label == webview_label && tray->id == id) return tray;
  }
  return nullptr;
}

std::shared_ptr<MenuNode> PageObjects::find_node(std::string_view core_id) {
  auto found = nodes_.find(core_id);
  return found == nodes_.end() ? nullptr : found->second.lock();
}

std::optional<ShellEvent> PageObjects::menu_event(std::string_view core_id) {
  std::shared_ptr<MenuNode> node = find_node(core_id);
  if (!node) return std::nullopt;
  if (node->kind == NodeKind::check) {
    // The user's click turns the mark, as the menu shows it.
    node->checked = !node->checked;
    (void)changed(*node);
  }
  ShellEvent event{"shell://menu-event", {{"id", node->id}}, std::nullopt};
  event.document = DocumentTarget{node->owner.webview_label, node->owner.document};
  return event;
}

std::optional<ShellEvent> PageObjects::tray_event(const TrayEvent& event) const {
  auto found = trays_.find(event.key);
  if (found == trays_.end()) return std::nullopt;
  const TrayResource& tray = *found->second;
  nlohmann::json payload = {{"id", tray.id},
                            {"rid", tray.rid},
                            {"type", tray_event_type(event.kind)},
                            {"position", {{"x", event.position.x}, {"y", event.position.y}}}};
  if (event.kind == TrayEventKind::click || event.kind == TrayEventKind::double_click) {
    payload["button"] = button_name(event.button);
    payload["buttonState"] = event.button_state == MouseButtonState::down ? "Down" : "Up";
  }
  ShellEvent shell_event{"shell://tray-event", std::move(payload), std::nullopt};
  shell_event.document = DocumentTarget{tray.owner.webview_label, tray.owner.document};
  return shell_event;
}

std::size_t PageObjects::live_nodes() {
  std::erase_if(nodes_, [](const auto& entry) { return entry.second.expired(); });
  swept_size_ = std::max<std::size_t>(nodes_.size(), minimum_sweep);
  return nodes_.size();
}

Status check_image(const Image& image) {
  if (image.width == 0 || image.height == 0) return Error{"an image has at least one pixel"};
  if (image.width > ImageLimits::max_side || image.height > ImageLimits::max_side) {
    return Error{"an image of " + std::to_string(image.width) + " x " +
                 std::to_string(image.height) + " pixels is over the limit of " +
                 std::to_string(ImageLimits::max_side) + " pixels a side"};
  }
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  if (pixels > ImageLimits::max_pixels) {
    return Error{"an image of " + std::to_string(image.width) + " x " +
                 std::to_string(image.height) + " pixels is over the limit of " +
                 std::to_string(ImageLimits::max_pixels) + " pixels"};
  }
  if (!image.rgba.empty() && image.rgba.size() != pixels * 4) {
    return Error{"the image's pixels do not match its size"};
  }
  return Status::ok();
}

Result<std::vector<std::uint8_t>> read_byte_array(std::string_view command, const char* name,
                                                  const nlohmann::json& value,
                                                  std::size_t max_size) {
  if (value.is_null()) {
    return Error{"command " + std::string(command) + " needs the argument " + std::string(name)};
  }
  if (!value.is_array() && !value.is_binary()) return bytes_expected(command, name);
  if (byte_count(value) > max_size) {
    return Error{"argument " + std::string(name) + " of command " + std::string(command) +
                 " holds " + std::to_string(byte_count(value)) + " bytes, over the limit of " +
                 std::to_string(max_size)};
  }
  // The bridge keeps a big argument of bytes as bytes (bridge_message.cpp).
  if (value.is_binary()) return std::vector<std::uint8_t>(value.get_binary());
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const auto& byte : value) {
    if (!byte.is_number()) return bytes_expected(command, name);
    const double number = byte.get<double>();
    if (number < 0 || number > 255 || std::floor(number) != number) {
      return bytes_expected(command, name);
    }
    bytes.push_back(static_cast<std::uint8_t>(number));
  }
  return bytes;
}

Result<Image> image_from_rgba(std::string_view command, const nlohmann::json& rgba,
                              const nlohmann::json& width, const nlohmann::json& height) {
  nlohmann::json args = {{"width", width}, {"height", height}};
  const Arguments read(command, args);
  auto w = read.uint32("width");
  if (!w) return w.error();
  auto h = read.uint32("height");
  if (!h) return h.error();
  Image image{*w, *h, {}};
  // The size first: a page that claims a huge picture is refused before its bytes are read.
  if (Status fits = check_image(image); !fits) return fits.error();
  if (rgba.is_null()) {
    return Error{"command " + std::string(command) + " needs the argument rgba"};
  }
  if (!rgba.is_array() && !rgba.is_binary()) return bytes_expected(command, "rgba");
  const std::uint64_t needed = std::uint64_t{*w} * *h * 4;
  if (byte_count(rgba) != needed) {
    return Error{"rgba holds " + std::to_string(byte_count(rgba)) + " bytes; an image of " +
                 std::to_string(*w) + " x " + std::to_string(*h) + " pixels needs " +
                 std::to_string(needed) + " (4 a pixel)"};
  }
  auto bytes = read_byte_array(command, "rgba", rgba, needed);
  if (!bytes) return bytes.error();
  image.rgba = std::move(*bytes);
  return image;
}

Result<Image> read_image_argument(PageObjects& objects, std::string_view webview_label,
                                  std::string_view command, const char* name,
                                  const nlohmann::json& value) {
  if (value.is_object()) {
    auto field = [&](const char* key) -> const nlohmann::json& {
      static const nlohmann::json none;
      auto found = value.find(key);
      return found == value.end() ? none : *found;
    };
    return image_from_rgba(command, field("rgba"), field("width"), field("height"));
  }
  nlohmann::json args = {{name, value}};
  auto rid = Arguments(command, args).uint32(name);
  if (!rid) {
    return Error{"invalid argument " + std::string(name) + " of command " + std::string(command) +
                 ": expected the rid of an image or {rgba, width, height}"};
  }
  auto image = page_resource<ImageResource>(objects, webview_label, *rid, "an image");
  if (!image) return image.error();
  return (*image)->image;
}

}  // namespace shell
