// A loop and windows without listeners, for windows that in-process tests make.
#pragma once

#include "shell/backend/platform.hpp"

namespace windows_tests {

class NoEvents final : public shell::PlatformEvents, public shell::WindowEvents {
 public:
  void ready() override {}
  void quit_message() override {}
  void page_load(const shell::PageLoadEvent&) override {}
  void load_failed(const shell::LoadFailure&) override {}
  void content_process_ended(const shell::ContentProcessEnd&) override {}
  void menu_event(std::string_view) override {}
  void drag_drop(const shell::DragDropEvent&) override {}
  void page_call(const shell::PageCall&, const shell::PageReply&) override {}
  void destroyed() override {}
};

}  // namespace windows_tests
