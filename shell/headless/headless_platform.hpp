// An in-memory platform for unit tests: it records what the core asked of it, replays a script
// of backend events as its "event loop", and fails where a test tells it to.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "headless_commands.hpp"
#include "shell/backend/platform.hpp"

namespace shell::headless {

struct Faults {
  bool random = false;
  bool config_thread_create = false;
  bool config_thread_join = false;
  bool open = false;
  std::optional<std::string> window_creation;  // the label whose window cannot be created
  std::optional<MenuRequest> menu_request;     // the menu request that is refused
  bool evaluate = false;                       // every evaluate-script request fails
};

struct HeadlessWindowRecord {
  std::string label;
  std::string title;
  std::string address;  // of the document shown
  double width = 0, height = 0;
  std::optional<Menu> menu;  // what the window shows as its menu bar
  std::vector<std::string> scripts;
  WindowEvents* events = nullptr;  // what the window reports to, while it is there
};

// What a window's webview was told to show in place of its document, in order.
struct HeadlessShown {
  std::string label;
  std::string address;  // what was loaded, or the base of `html`
  std::optional<std::string> html;
};

// What the platform saw; shared with the test, which reads it after the run.
struct Record {
  std::string bridge_key;
  bool opened = false;
  int config_thread_runs = 0;
  std::vector<HeadlessWindowRecord> windows;  // in creation order, kept after destruction
  // Each About box with the label of the window that owns it; none for a box of no window's.
  std::vector<std::pair<std::optional<std::string>, AboutMetadata>> about_boxes;
  std::vector<MenuRequest> menu_requests;
  std::vector<HeadlessShown> shown;  // loads and pages the core asked windows for
  // Per window label: the strip that names another site, while shown, and how often it was
  // shown, changed or hidden.
  std::map<std::string, std::optional<SiteStrip>, std::less<>> site_strips;
  std::map<std::string, int, std::less<>> site_strip_changes;
  std::vector<std::string> opened_in_browser;  // addresses handed to the user's browser
  HeadlessCommandState commands;               // what the command groups see and did

  HeadlessWindowRecord* window(std::string_view label);
};

// What a scripted event is told to: the platform's reports, and the reports of each window of the
// record, by its label, as a test names it.
class HeadlessEvents {
 public:
  HeadlessEvents(PlatformEvents& platform, Record& record) : platform_(platform), record_(record) {}
  PlatformEvents& platform() { return platform_; }
  // A window gone (or never made) hears nothing.
  WindowEvents& window(std::string_view label);

 private:
  // Where the reports of a window that is not there go.
  class Nowhere final : public WindowEvents {
   public:
    void page_load(const PageLoadEvent&) override {}
    void load_failed(const LoadFailure&) override {}
    void content_process_ended(const ContentProcessEnd&) override {}
    void menu_event(std::string_view) override {}
    void drag_drop(const DragDropEvent&) override {}
    void page_call(const PageCall&, const PageReply&) override {}
    void destroyed() override {}
  };

  PlatformEvents& platform_;
  Record& record_;
  Nowhere nowhere_;
};

class HeadlessPlatform final : public Platform {
 public:
  using Action = std::function<void(HeadlessEvents&)>;

  explicit HeadlessPlatform(std::shared_ptr<Record> record, Faults faults = {});

  // Queues a backend event to deliver once the loop runs, after ready().
  HeadlessPlatform& then(Action action);
  // Common events.
  static Action use_menu(std::string window_label, std::string id);
  // An item of a menu of no window (a tray icon's) used.
  static Action use_tray_menu(std::string id);
  static Action finish_load(std::string label, std::string url);
  static Action start_load(std::string label, std::string url);
  // The window's webview shows the document at `url` from now on, with nothing reported: an
  // engine may change documents before it says so.
  Action show_document(std::string label, std::string url) const;
  // A new top-level document is shown (committed) at `url`; `shell_page` for the shell's own.
  Action commit_document(std::string label, std::string url, bool shell_page = false) const;
  // A button of the window's strip that names another site.
  static Action use_site_strip(std::string label, SiteStripButton button);
  static Action close_window(std::string label);
  static Action fail_load(std::string label, LoadFailure failure);
  static Action end_content(std::string label, ContentProcessEnd end);
  static Action quit_message();

  // The window of the record's window `label` (which must be there as long as it is), as
  // create_window makes it: for tests that give the core's groups windows without an application.
  static std::unique_ptr<NativeWindow> window_of(std::shared_ptr<Record> record, std::string label,
                                                 bool fail_scripts = false);

  Status fill_random(std::span<std::uint8_t> out) override;
  Status run_on_config_thread(const std::function<void()>& body) override;
  Status open(PlatformEvents& events, std::string_view bridge_key) override;
  Result<std::unique_ptr<NativeWindow>> create_window(const WindowRequest& request,
                                                      WindowEvents& events) override;
  Status accept_menu_request(MenuRequest request) override;
  void show_about(const AboutMetadata& metadata) override;
  int run_loop() override;
  void quit(int exit_code) override;
  bool on_loop_thread() const override;
  Status post(std::function<void()> task) override;
  CommandBackend* command_backend() override { return &commands_; }

 private:
  std::shared_ptr<Record> record_;
  HeadlessCommandBackend commands_{record_};
  Faults faults_;
  PlatformEvents* events_ = nullptr;
  std::mutex queue_lock_;  // post() may come from any thread
  std::deque<Action> queue_;
  std::thread::id loop_thread_;
  bool ended_ = false;
  std::optional<int> quit_code_;
};

}  // namespace shell::headless
