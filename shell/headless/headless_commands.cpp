/*
 * Answers the built-in command groups from the command state in the shared record, where a test
 * sets what they find and reads back which tray icons were shown.
 */
#include "headless_commands.hpp"

#include "headless_platform.hpp"

namespace shell::headless {

std::vector<MonitorFacts> HeadlessCommandBackend::monitors() const {
  return record_->commands.monitors;
}

std::optional<MonitorFacts> HeadlessCommandBackend::primary_monitor() const {
  const auto& monitors = record_->commands.monitors;
  if (monitors.empty()) return std::nullopt;
  // The first monitor counts as the primary one, so the order of the list matters.
  return monitors.front();
}

Result<PhysicalPosition> HeadlessCommandBackend::cursor_position() const {
  return record_->commands.cursor;
}

Result<std::string> HeadlessCommandBackend::folder(SystemFolder folder) const {
  const auto& folders = record_->commands.folders;
  auto found = folders.find(folder);
  if (found == folders.end()) return Error{ErrorKind::not_found, "this system has no such folder"};
  return found->second;
}

}  // namespace shell::headless

namespace shell::headless {

Result<Image> HeadlessCommandBackend::decode_image(std::span<const std::uint8_t> bytes) const {
  // Without a decoder set, the base class gives the answer.
  if (!record_->commands.decoder) return CommandBackend::decode_image(bytes);
  return record_->commands.decoder(bytes);
}

Status HeadlessCommandBackend::show_tray(const TrayState& tray) {
  // An icon shown again under its key is replaced, yet the counter still grows: two calls with one
  // key leave one entry and two updates.
  record_->commands.trays[tray.key] = tray;
  ++record_->commands.tray_updates;
  return Status::ok();
}

void HeadlessCommandBackend::remove_tray(std::string_view key) {
  record_->commands.trays.erase(std::string(key));
}

}  // namespace shell::headless
