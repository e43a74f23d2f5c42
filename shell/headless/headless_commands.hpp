// The headless backend's side of the built-in command groups: monitors and folders from fixed
// data a test may change; and a log of what the groups asked for, of the backend and of its
// windows (HeadlessWindow, headless_platform.cpp).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/backend/command_backend.hpp"
#include "shell/tray.hpp"

namespace shell::headless {

struct Record;

struct HeadlessCommandState {
  std::vector<MonitorFacts> monitors{
      MonitorFacts{"Headless 1", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0}};
  PhysicalPosition cursor{};
  std::map<SystemFolder, std::string> folders{
      {SystemFolder::home, "/home/tester"},
      {SystemFolder::config, "/home/tester/.config"},
      {SystemFolder::data, "/home/tester/.local/share"},
      {SystemFolder::local_data, "/home/tester/.local/share"},
      {SystemFolder::cache, "/home/tester/.cache"},
      {SystemFolder::temp, "/tmp"},
  };
  bool devtools_enabled = false;
  std::set<std::string> fixed_size;                            // windows that cannot be resized
  std::set<std::string> maximized;                             // window labels
  std::map<std::string, std::vector<std::string>> deliveries;  // by webview label
  int devtools_toggles = 0;

  // What decodes encoded images; none: decode_image refuses, as a backend without a decoder does.
  std::function<Result<Image>(std::span<const std::uint8_t>)> decoder;
  int window_menu_changes = 0;  // how often a window was given a menu bar (or none)
  struct Popup {
    std::string window_label;
    Menu menu;
    std::optional<PhysicalPosition> position;
  };
  std::vector<Popup> popups;
  std::map<std::string, TrayState> trays;  // shown tray icons, by key
  int tray_updates = 0;
};

class HeadlessCommandBackend final : public CommandBackend {
 public:
  explicit HeadlessCommandBackend(std::shared_ptr<Record> record) : record_(std::move(record)) {}

  std::vector<MonitorFacts> monitors() const override;
  std::optional<MonitorFacts> primary_monitor() const override;
  Result<PhysicalPosition> cursor_position() const override;
  Result<std::string> folder(SystemFolder folder) const override;
  Result<Image> decode_image(std::span<const std::uint8_t> bytes) const override;
  Status show_tray(const TrayState& tray) override;
  void remove_tray(std::string_view key) override;

 private:
  std::shared_ptr<Record> record_;
};

}  // namespace shell::headless
