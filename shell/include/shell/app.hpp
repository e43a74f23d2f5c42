// The shell's public interface: what the program sees of the desktop web-view application shell.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config.hpp"
#include "shell/menu.hpp"
#include "shell/result.hpp"

namespace shell {

class App;
class Platform;
struct PageCommandTable;

enum class PageLoadKind { started, finished };

struct PageLoadEvent {
  std::string url;
  PageLoadKind kind = PageLoadKind::started;
};

enum class RunEvent { ready, exit_requested, exit };

// Everything the program hands the shell at build time: the record and the page's grant.
struct Context {
  AppConfig config;
  PackageInfo package;
  const PageCommandTable* commands = nullptr;  // constant data of the program; null grants nothing
};

class Webview {
 public:
  virtual ~Webview() = default;
  virtual const std::string& label() const = 0;
  // Asks the webview to run `script` in its current top-level document. Fire and forget: reports
  // only whether the request could be handed on, never the script's result. From another thread
  // the request is posted to the event loop, and fails once the loop has ended.
  virtual Status evaluate_script(std::string_view script) = 0;
  virtual std::string url() const = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Webview& webview() = 0;
};

using SetupHook = std::function<Status(App&)>;
using PageLoadHook = std::function<void(Webview&, const PageLoadEvent&)>;
using MenuEventHandler = std::function<void(App&, const MenuEvent&)>;
using RunEventCallback = std::function<void(App&, RunEvent)>;

// How a run ended: an exit code, and for a failed start the one line that says why.
struct RunOutcome {
  int exit_code = 0;
  std::string failure;  // empty after a normal end

  static constexpr int startup_failure_code = 101;
  static RunOutcome failed(std::string line) { return {startup_failure_code, std::move(line)}; }
};

// Prints a failed start's line on the standard error stream and gives the process's exit code.
int finish(const RunOutcome& outcome);

class App {
 public:
  virtual ~App() = default;

  // The window of that label together with the webview of the same label, or null.
  virtual Window* find_window(std::string_view label) = 0;
  virtual const AppConfig& config() const = 0;
  virtual const PackageInfo& package() const = 0;

  // Menus. Every step can fail (for instance off the event-loop thread); ids of the submenu,
  // separator, About item and menu are decimal numbers from the shell's counter.
  virtual Result<MenuItem> create_about_item(std::string label, AboutMetadata metadata) = 0;
  virtual Result<MenuItem> create_text_item(std::string id, std::string label, bool enabled,
                                            std::optional<std::string> accelerator) = 0;
  virtual Result<MenuItem> create_separator() = 0;
  virtual Result<MenuItem> create_submenu(std::string label, bool enabled,
                                          std::vector<MenuItem> items) = 0;
  virtual Result<Menu> create_menu(std::vector<MenuItem> items) = 0;
  // Installs the application-wide menu and gives back the one it replaces.
  virtual Result<std::optional<Menu>> set_app_menu(Menu menu) = 0;
  virtual void on_menu_event(MenuEventHandler handler) = 0;

  // Runs the event loop on this thread until the last window is gone or a quit message arrives.
  virtual RunOutcome run(RunEventCallback callback) = 0;
};

class Builder {
 public:
  // A builder with the shell's defaults over the platform this program was built for (defined by
  // the backend linked in). Draws the run's bridge key.
  static Builder create();
  // The same over a given platform (the headless one in tests).
  static Builder create(std::unique_ptr<Platform> platform);

  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;
  ~Builder();

  Builder& setup(SetupHook hook);
  Builder& on_page_load(PageLoadHook hook);

  // Runs `make` on a thread of its own with an 8 MiB stack reservation and waits for it.
  Result<Context> build_context(const std::function<Result<Context>()>& make);

  // Builds the application: event loop, built-in command groups, the webview runtime check.
  Result<std::unique_ptr<App>> build(Context context) &&;

 private:
  struct State;
  explicit Builder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace shell
