#include "headless_commands.hpp"

#include <cmath>

#include "headless_platform.hpp"

namespace shell::headless {
namespace {

std::uint32_t pixels(double logical) {
  return logical <= 0 ? 0u : static_cast<std::uint32_t>(std::lround(logical));
}

}  // namespace

std::vector<std::string> HeadlessCommandBackend::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& window : record_->windows) labels.push_back(window.label);
  return labels;
}

std::vector<std::string> HeadlessCommandBackend::webview_labels() const { return window_labels(); }

Result<WindowFacts> HeadlessCommandBackend::window(std::string_view label) const {
  const HeadlessWindowRecord* window = record_->window(label);
  if (window == nullptr) return Error{"window not found"};
  const HeadlessCommandState& state = record_->commands;
  WindowFacts facts;
  facts.title = window->title;
  facts.inner_size = {pixels(window->width), pixels(window->height)};
  facts.outer_size = facts.inner_size;
  facts.maximized = state.maximized.contains(window->label);
  facts.resizable = !state.fixed_size.contains(window->label);
  facts.visible = true;
  facts.focused = true;
  facts.theme = Theme::light;
  if (!state.monitors.empty()) facts.monitor = state.monitors.front();
  return facts;
}

Result<WebviewFacts> HeadlessCommandBackend::webview(std::string_view label) const {
  const HeadlessWindowRecord* window = record_->window(label);
  if (window == nullptr) return Error{"webview not found"};
  return WebviewFacts{window->label, {0, 0}, {pixels(window->width), pixels(window->height)}};
}

std::vector<MonitorFacts> HeadlessCommandBackend::monitors() const {
  return record_->commands.monitors;
}

std::optional<MonitorFacts> HeadlessCommandBackend::primary_monitor() const {
  const auto& monitors = record_->commands.monitors;
  if (monitors.empty()) return std::nullopt;
  return monitors.front();
}

Result<PhysicalPosition> HeadlessCommandBackend::cursor_position() const {
  return record_->commands.cursor;
}

Result<std::string> HeadlessCommandBackend::folder(SystemFolder folder) const {
  const auto& folders = record_->commands.folders;
  auto found = folders.find(folder);
  if (found == folders.end()) return Error{"this system has no such folder"};
  return found->second;
}

Status HeadlessCommandBackend::toggle_maximize(std::string_view window_label) {
  if (record_->window(window_label) == nullptr) return Error{"window not found"};
  auto& maximized = record_->commands.maximized;
  if (!maximized.erase(std::string(window_label))) maximized.insert(std::string(window_label));
  return Status::ok();
}

Status HeadlessCommandBackend::toggle_devtools(std::string_view webview_label) {
  if (record_->window(webview_label) == nullptr) return Error{"webview not found"};
  if (!record_->commands.devtools_enabled) return Error{"developer tools are off in this webview"};
  ++record_->commands.devtools_toggles;
  return Status::ok();
}

Status HeadlessCommandBackend::deliver(std::string_view webview_label, std::string_view /*origin*/,
                                       std::string_view message) {
  if (record_->window(webview_label) == nullptr) return Error{"webview not found"};
  record_->commands.deliveries[std::string(webview_label)].emplace_back(message);
  return Status::ok();
}

}  // namespace shell::headless

namespace shell::headless {

Result<Image> HeadlessCommandBackend::decode_image(std::span<const std::uint8_t> bytes) const {
  if (!record_->commands.decoder) return CommandBackend::decode_image(bytes);
  return record_->commands.decoder(bytes);
}

Status HeadlessCommandBackend::set_window_menu(std::string_view window_label, const Menu* menu) {
  if (record_->window(window_label) == nullptr) return Error{"window not found"};
  auto& shown = record_->commands.window_menus[std::string(window_label)];
  shown = menu ? std::optional<Menu>(*menu) : std::nullopt;
  ++record_->commands.window_menu_changes;
  return Status::ok();
}

Status HeadlessCommandBackend::popup_menu(std::string_view window_label, const Menu& menu,
                                          std::optional<PhysicalPosition> position) {
  if (record_->window(window_label) == nullptr) return Error{"window not found"};
  record_->commands.popups.push_back({std::string(window_label), menu, position});
  return Status::ok();
}

Status HeadlessCommandBackend::show_tray(const TrayState& tray) {
  record_->commands.trays[tray.key] = tray;
  ++record_->commands.tray_updates;
  return Status::ok();
}

void HeadlessCommandBackend::remove_tray(std::string_view key) {
  record_->commands.trays.erase(std::string(key));
}

}  // namespace shell::headless
