// A loop that keeps the menu and tray events and the start-up failures it is told of, for
// in-process tests.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/backend/platform.hpp"

namespace windows_tests {

class RecordingEvents final : public shell::PlatformEvents {
 public:
  void ready() override {}
  void page_load(std::string_view, const shell::PageLoadEvent&) override {}
  void load_failed(std::string_view, const shell::LoadFailure&) override {}
  void content_process_ended(std::string_view, const shell::ContentProcessEnd&) override {}
  void menu_event(std::string_view window_label, std::string_view id) override {
    menus.emplace_back(window_label, id);
  }
  void window_destroyed(std::string_view) override {}
  void drag_drop(std::string_view, const shell::DragDropEvent&) override {}
  void quit_message() override {}
  void page_call(const shell::PageCall&, const shell::PageReply&) override {}
  void startup_failed(std::string_view reason) override {
    startup_failures.emplace_back(reason);
    if (on_startup_failed) on_startup_failed();
  }
  void tray_event(const shell::TrayEvent& event) override {
    trays.push_back(event);
    if (on_tray_event) on_tray_event(event);
  }

  std::vector<std::pair<std::string, std::string>> menus;  // window label, item id
  std::vector<shell::TrayEvent> trays;
  std::function<void(const shell::TrayEvent&)> on_tray_event;
  std::vector<std::string> startup_failures;
  std::function<void()> on_startup_failed;
};

}  // namespace windows_tests
