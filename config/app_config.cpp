#include "app_config.hpp"

#include "page_commands.hpp"
#include "product.hpp"
#include "section_checks.hpp"
#include "shell/window_checks.hpp"

namespace corvel {
namespace {

constexpr shell::WindowIcon default_window_icon{{
#include "default_window_icon.inc"
}};

// The one window, as far as constants make it (its address comes from the record's own).
constexpr shell::WindowEntry main_window() {
  shell::WindowEntry main;
  main.title = "Corvel";
  main.width = 1280;
  main.height = 820;
  main.min_width = 900;
  main.min_height = 600;
  main.center = true;
  return main;
}

// The switches of the application section. No backend has a tray icon, the shell's script
// library as a global, the private platform interface or a desktop application id of its own to
// switch on: each must stay off.
constexpr shell::AppSwitches switches{};
static_assert(!switches.tray_icon, "application switch 'tray_icon' is not honoured: keep it off");
static_assert(!switches.global_script,
              "application switch 'global_script' is not honoured: keep it off");
static_assert(!switches.private_platform_api,
              "application switch 'private_platform_api' is not honoured: keep it off");
static_assert(!switches.desktop_app_id,
              "application switch 'desktop_app_id' is not honoured: keep it off");

// The security section and the plugin settings: none of them set.
constexpr SectionChoices sections() { return {}; }

}  // namespace

template struct CheckedSections<sections>;

shell::Result<shell::AppConfig> make_app_config() {
  shell::AppConfig config;
  config.product_name = std::string(product::name);
  config.version = std::string(product::version);
  config.identifier = std::string(product::identifier);

  auto web_app = shell::Url::parse(product::web_app_url);
  if (!web_app) return web_app.error();
  auto dev_server = shell::Url::parse(product::dev_server_url);
  if (!dev_server) return dev_server.error();
  config.web_app_url = *web_app;
  config.dev_server_url = *dev_server;

  shell::WindowEntry main = main_window();
#if defined(CORVEL_DEV_BUILD)
  // Development builds show the local development server; release builds never do.
  main.url = *dev_server;
#endif
  config.windows.push_back(std::move(main));

  config.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                            "icons/icon.ico"};
  if (!product::bundle_type.empty())
    config.packaging.bundle_type = std::string(product::bundle_type);
  config.switches = switches;
  config.default_window_icon = default_window_icon;
  return config;
}

shell::PackageInfo make_package_info() {
  shell::PackageInfo info;
  info.name = std::string(product::name);
  info.version = shell::SemanticVersion{0, 1, 0, "", ""};
  info.authors = "";
  info.description = std::string(product::description);
  info.package_name = std::string(product::package_name);
  return info;
}

shell::Result<shell::Context> make_context() {
  auto config = make_app_config();
  if (!config) return config.error();
  shell::Context context;
  context.config = std::move(*config);
  context.package = make_package_info();
  context.commands = &page_command_table();
  return context;
}

}  // namespace corvel

template struct shell::CheckedWindow<corvel::main_window>;
