// A loop without listeners, for windows that in-process tests make.
#pragma once

#include "shell/backend/platform.hpp"

namespace windows_tests {

// Gives each listed shell::PlatformEvents callback an empty body, so a window can be handed a
// listener that lets loads, menu picks, drops and quit messages pass. page_call leaves its
// PageReply unused, so a call reported here gets no answer.
class NoEvents final : public shell::PlatformEvents {
 public:
  void ready() override {}
  void page_load(std::string_view, const shell::PageLoadEvent&) override {}
  void load_failed(std::string_view, const shell::LoadFailure&) override {}
  void content_process_ended(std::string_view, const shell::ContentProcessEnd&) override {}
  void menu_event(std::string_view, std::string_view) override {}
  void window_destroyed(std::string_view) override {}
  void drag_drop(std::string_view, const shell::DragDropEvent&) override {}
  void quit_message() override {}
  void page_call(const shell::PageCall&, const shell::PageReply&) override {}
};

}  // namespace windows_tests
