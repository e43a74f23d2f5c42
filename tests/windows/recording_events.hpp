// A loop that keeps the menu and tray events and the start-up failures it is told of, for
// in-process tests.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/backend/platform.hpp"

namespace windows_tests {

// Menu items used, in order: the name of the window they were used in (none for a menu of no
// window), and the item's id.
using MenuEvents = std::vector<std::pair<std::optional<std::string>, std::string>>;

class RecordingEvents final : public shell::PlatformEvents {
 public:
  // What a window tells; its menu items are kept under `name`.
  class Window final : public shell::WindowEvents {
   public:
    Window(RecordingEvents& owner, std::string name) : owner_(owner), name_(std::move(name)) {}
    void page_load(const shell::PageLoadEvent&) override {}
    void load_failed(const shell::LoadFailure&) override {}
    void content_process_ended(const shell::ContentProcessEnd&) override {}
    void menu_event(std::string_view id) override { owner_.menus.emplace_back(name_, id); }
    void drag_drop(const shell::DragDropEvent&) override {}
    void page_call(const shell::PageCall&, const shell::PageReply&) override {}
    void destroyed() override {}

   private:
    RecordingEvents& owner_;
    std::string name_;
  };

  void ready() override {}
  void quit_message() override {}
  void startup_failed(std::string_view reason) override {
    startup_failures.emplace_back(reason);
    if (on_startup_failed) on_startup_failed();
  }
  void menu_event(std::string_view id) override { menus.emplace_back(std::nullopt, id); }
  void tray_event(const shell::TrayEvent& event) override {
    trays.push_back(event);
    if (on_tray_event) on_tray_event(event);
  }

  MenuEvents menus;
  std::vector<shell::TrayEvent> trays;
  std::function<void(const shell::TrayEvent&)> on_tray_event;
  std::vector<std::string> startup_failures;
  std::function<void()> on_startup_failed;
};

}  // namespace windows_tests
