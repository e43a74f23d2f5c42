/*
 * Builds the application menu at set-up, then answers menu events and page loads by evaluating
 * scripts in a webview. The set-up hook registers the menu handler once the menu is installed; the
 * handler picks a script by the item's id and runs it in the main window. The page-load hook works
 * apart from the menu, on the webview it is given. Results of the scripts are dropped.
 */
#include "callbacks.hpp"

#include "product.hpp"
#include "scripts.hpp"

namespace corvel {

std::string website_script() {
  return "window.location.href='" + std::string(product::public_site_url) + "'";
}

shell::AboutMetadata about_metadata() {
  constexpr std::string_view https = "https://";
  shell::AboutMetadata about;
  about.name = std::string(product::name);
  about.version = std::string(product::version);
  about.authors = std::vector<std::string>{std::string(product::about_author)};
  about.comments = std::string(product::about_comments);
  about.copyright = std::string(product::about_copyright);
  about.website = std::string(product::public_site_url);
  about.website_label = std::string(product::public_site_url.substr(https.size()));
  return about;
}

shell::Status setup_hook(shell::App& app) {
  auto about = app.create_about_item(std::string(about_label), about_metadata());
  // Each failed step returns its error at once, so a menu is installed only when all its parts
  // were made.
  if (!about) return about.error();
  auto about_page = app.create_text_item(std::string(about_page_id), std::string(about_page_label),
                                         true, std::nullopt);
  if (!about_page) return about_page.error();
  auto separator = app.create_separator();
  if (!separator) return separator.error();
  auto website =
      app.create_text_item(std::string(website_id), std::string(website_label), true, std::nullopt);
  if (!website) return website.error();

  std::vector<shell::MenuItem> help_items;
  // The order of these calls is the order of the items in the menu.
  help_items.push_back(std::move(*about));
  help_items.push_back(std::move(*about_page));
  help_items.push_back(std::move(*separator));
  help_items.push_back(std::move(*website));
  auto help = app.create_submenu(std::string(help_label), true, std::move(help_items));
  if (!help) return help.error();

  std::vector<shell::MenuItem> bar;
  bar.push_back(std::move(*help));
  auto menu = app.create_menu(std::move(bar));
  if (!menu) return menu.error();

  auto installed = app.set_app_menu(std::move(*menu));
  if (!installed) return installed.error();

  app.on_menu_event(menu_command_handler);
  return shell::Status::ok();
}

void menu_command_handler(shell::App& app, const shell::MenuEvent& event) {
  std::string script;
  if (event.id == about_page_id) {
    script = std::string(about_page_script);
  } else if (event.id == website_id) {
    script = website_script();
  } else {
    // Ids without a script of their own are ignored.
    return;
  }
  shell::Window* window = app.find_window(main_window_label);
  if (window == nullptr) return;
  (void)window->webview().evaluate_script(script);
}

void page_load_hook(shell::Webview& webview, const shell::PageLoadEvent& event) {
  // Other kinds of load event are passed over, so the patch is not evaluated for them.
  if (event.kind != shell::PageLoadKind::finished) return;
  (void)webview.evaluate_script(std::string(navigation_patch));
}

}  // namespace corvel
