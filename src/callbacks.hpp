// The program's three callbacks. None keeps state between calls.
#pragma once

#include "shell/app.hpp"

namespace corvel {

// Builds the Help menu, installs it as the application menu and registers the menu handler.
shell::Status setup_hook(shell::App& app);

// Moves the window `main` to the page of a custom menu item.
void menu_command_handler(shell::App& app, const shell::MenuEvent& event);

// Patches every page that has finished loading.
void page_load_hook(shell::Webview& webview, const shell::PageLoadEvent& event);

shell::AboutMetadata about_metadata();

}  // namespace corvel
