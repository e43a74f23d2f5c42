/*
 * Runs the shell without a display: windows and webviews write what they are asked into a shared
 * record, and a queue of actions plays the part of the user and the engine. A test queues actions
 * with then(), and run_loop hands each one a HeadlessEvents, through which it reaches the event
 * receivers of the platform or of a window found by its label. Opening must come before the loop,
 * because it stores the receiver that run_loop calls first. Faults given at construction make
 * chosen steps fail.
 */
#include "headless_platform.hpp"

#include <cmath>
#include <random>

namespace shell::headless {
namespace {

// Rounds to the nearest whole pixel, halves upwards: 799.5 gives 800 and 0.4 gives 0. Zero and
// negative sizes become 0 before the cast, which could not hold a negative number.
std::uint32_t pixels(double logical) {
  return logical <= 0 ? 0u : static_cast<std::uint32_t>(std::lround(logical));
}

class HeadlessWebview final : public NativeWebview {
 public:
  HeadlessWebview(std::shared_ptr<Record> record, std::string label, bool fail)
      : record_(std::move(record)), label_(std::move(label)), fail_(fail) {}
  // The fault is tested before the record is touched, so a failed script leaves no trace in the
  // log.
  Status evaluate_script(std::string_view script) override {
    if (fail_) return Error{ErrorKind::not_found, "the webview is gone"};
    record_->window(label_)->scripts.emplace_back(script);
    return Status::ok();
  }
  // Comes from the record, which load and show_html leave as it is; the show_document and
  // commit_document actions change it.
  std::string url() const override { return record_->window(label_)->address; }
  std::string document_address() const override { return record_->window(label_)->address; }

 private:
  std::shared_ptr<Record> record_;
  std::string label_;
  bool fail_;
};

// Holds no window state of its own: it looks its entry up by label at each use, and apart from the
// destructor its methods take that entry to exist. create_window adds the entry first for this
// reason.
class HeadlessWindow final : public NativeWindow {
 public:
  HeadlessWindow(std::shared_ptr<Record> record, std::string label, bool fail)
      : record_(record), label_(label), webview_(record, label, fail) {}
  // The window's record keeps what it saw, and hears of nothing more.
  ~HeadlessWindow() override {
    // With the receiver cleared, HeadlessEvents::window sends later actions for this label to
    // nowhere_, so the queue may still hold some when the window goes. The check covers a label
    // that has no entry.
    if (auto* window = record_->window(label_)) window->events = nullptr;
  }
  NativeWebview& webview() override { return webview_; }
  Status show_menu(const Menu* menu) override {
    auto* window = record_->window(label_);
    if (menu) {
      window->menu = *menu;
    } else {
      window->menu.reset();
    }
    ++record_->commands.window_menu_changes;
    return Status::ok();
  }
  Status deliver(std::string_view message) override {
    record_->commands.deliveries[label_].emplace_back(message);
    return Status::ok();
  }
  // Logs the request and raises no page events; a test queues start_load, commit_document or
  // finish_load to play the engine's part.
  Status load(const Url& address) override {
    record_->shown.push_back({label_, address.to_string(), std::nullopt});
    return Status::ok();
  }
  Status show_html(std::string_view html, std::string_view base) override {
    record_->shown.push_back({label_, std::string(base), std::string(html)});
    return Status::ok();
  }

  WindowFacts facts() const override {
    const HeadlessWindowRecord& window = *record_->window(label_);
    const HeadlessCommandState& state = record_->commands;
    WindowFacts facts;
    facts.title = window.title;
    // The logical size is taken as physical pixels, at a scale of 1, and the outer size equals it
    // because there is no frame.
    facts.inner_size = {pixels(window.width), pixels(window.height)};
    facts.outer_size = facts.inner_size;
    facts.maximized = state.maximized.contains(label_);
    facts.resizable = !state.fixed_size.contains(label_);
    facts.visible = true;
    facts.focused = true;
    facts.theme = Theme::light;
    if (!state.monitors.empty()) facts.monitor = state.monitors.front();
    return facts;
  }
  WebviewFacts webview_facts() const override {
    const HeadlessWindowRecord& window = *record_->window(label_);
    return WebviewFacts{label_, {0, 0}, {pixels(window.width), pixels(window.height)}};
  }
  Status toggle_maximize() override {
    auto& maximized = record_->commands.maximized;
    // erase returns how many labels it removed: 1 means the window was maximized and now is not, 0
    // means it was not and is added.
    if (!maximized.erase(label_)) maximized.insert(label_);
    return Status::ok();
  }
  Status toggle_devtools() override {
    if (!record_->commands.devtools_enabled) {
      return Error{ErrorKind::not_allowed, "developer tools are off in this webview"};
    }
    ++record_->commands.devtools_toggles;
    return Status::ok();
  }
  Status popup(const Menu& menu, std::optional<PhysicalPosition> position) override {
    record_->commands.popups.push_back({label_, menu, position});
    return Status::ok();
  }
  void show_site_strip(const SiteStrip* strip) override {
    // A null strip is kept as an entry without a value, and hiding counts as a change just as
    // showing does.
    record_->site_strips[label_] = strip ? std::optional<SiteStrip>(*strip) : std::nullopt;
    ++record_->site_strip_changes[label_];
  }
  Status open_in_browser(std::string_view address) override {
    record_->opened_in_browser.emplace_back(address);
    return Status::ok();
  }
  void show_about(const AboutMetadata& metadata) override {
    record_->about_boxes.emplace_back(label_, metadata);
  }

 private:
  std::shared_ptr<Record> record_;
  std::string label_;
  HeadlessWebview webview_;
};

}  // namespace

WindowEvents& HeadlessEvents::window(std::string_view label) {
  // Looked up when the action runs, not when it was queued, so an action may name a window that an
  // earlier one creates.
  HeadlessWindowRecord* window = record_.window(label);
  return window && window->events ? *window->events : nowhere_;
}

HeadlessWindowRecord* Record::window(std::string_view label) {
  // Entries are in order of creation, and the first with the label is taken; null if there is
  // none.
  for (auto& window : windows) {
    if (window.label == label) return &window;
  }
  return nullptr;
}

HeadlessPlatform::HeadlessPlatform(std::shared_ptr<Record> record, Faults faults)
    : record_(std::move(record)), faults_(std::move(faults)) {}

HeadlessPlatform& HeadlessPlatform::then(Action action) {
  // The lock is shared with post and run_loop, which use the same queue.
  std::lock_guard lock(queue_lock_);
  queue_.push_back(std::move(action));
  return *this;
}

HeadlessPlatform::Action HeadlessPlatform::use_menu(std::string window_label, std::string id) {
  // The strings are captured by copy, since the action runs long after this call has returned.
  return [=](HeadlessEvents& events) { events.window(window_label).menu_event(id); };
}
HeadlessPlatform::Action HeadlessPlatform::use_tray_menu(std::string id) {
  return [=](HeadlessEvents& events) { events.platform().menu_event(id); };
}
HeadlessPlatform::Action HeadlessPlatform::finish_load(std::string label, std::string url) {
  return [=](HeadlessEvents& events) {
    events.window(label).page_load(PageLoadEvent{url, PageLoadKind::finished});
  };
}
HeadlessPlatform::Action HeadlessPlatform::start_load(std::string label, std::string url) {
  return [=](HeadlessEvents& events) {
    events.window(label).page_load(PageLoadEvent{url, PageLoadKind::started});
  };
}
HeadlessPlatform::Action HeadlessPlatform::show_document(std::string label, std::string url) const {
  // Holds the record itself, not the platform, and changes the address without telling any
  // receiver.
  return [=, record = record_](HeadlessEvents&) {
    if (auto* window = record->window(label)) window->address = url;
  };
}
HeadlessPlatform::Action HeadlessPlatform::commit_document(std::string label, std::string url,
                                                           bool shell_page) const {
  return [=, record = record_](HeadlessEvents& events) {
    // The address is set before the events, so a handler that asks the webview for its URL gets
    // the new one. Each event looks the window up afresh: if the first handler destroys it, the
    // second event goes to nowhere_.
    if (auto* window = record->window(label)) window->address = url;
    events.window(label).document_shown(url, shell_page);
    events.window(label).page_load(PageLoadEvent{url, PageLoadKind::started});
  };
}
HeadlessPlatform::Action HeadlessPlatform::use_site_strip(std::string label,
                                                          SiteStripButton button) {
  return [=](HeadlessEvents& events) { events.window(label).site_strip_used(button); };
}
HeadlessPlatform::Action HeadlessPlatform::close_window(std::string label) {
  // Only reports the end; the record lets go of the receiver when the window object itself is
  // destroyed.
  return [=](HeadlessEvents& events) { events.window(label).destroyed(); };
}
HeadlessPlatform::Action HeadlessPlatform::fail_load(std::string label, LoadFailure failure) {
  return [=](HeadlessEvents& events) { events.window(label).load_failed(failure); };
}
HeadlessPlatform::Action HeadlessPlatform::end_content(std::string label, ContentProcessEnd end) {
  return [=](HeadlessEvents& events) { events.window(label).content_process_ended(end); };
}
HeadlessPlatform::Action HeadlessPlatform::quit_message() {
  return [](HeadlessEvents& events) { events.platform().quit_message(); };
}

Status HeadlessPlatform::fill_random(std::span<std::uint8_t> out) {
  if (faults_.random) return errors::platform("no entropy");
  std::random_device device;
  // Each byte takes one value from the device and keeps its low eight bits.
  for (auto& byte : out) byte = static_cast<std::uint8_t>(device());
  return Status::ok();
}

Status HeadlessPlatform::run_on_config_thread(const std::function<void()>& body) {
  // The two thread faults differ in effect: this one returns before the body runs, while the join
  // fault below reports an error after the body has run and been counted.
  if (faults_.config_thread_create) {
    return errors::platform(
        "unable to create thread with 8MiB stack: Resource temporarily unavailable");
  }
  std::thread worker([&] { body(); });
  // Waiting here keeps the captured reference to the body valid and lets the counter be raised
  // from the calling thread alone.
  worker.join();
  ++record_->config_thread_runs;
  if (faults_.config_thread_join) {
    return errors::platform("failed to join on thread: Invalid argument");
  }
  return Status::ok();
}

Status HeadlessPlatform::open(PlatformEvents& events, std::string_view bridge_key) {
  if (faults_.open) return Error{ErrorKind::unavailable, "cannot open display"};
  // Kept as a pointer, so the receiver must outlive the loop.
  events_ = &events;
  // Whichever thread opens the platform counts as the loop thread in on_loop_thread.
  loop_thread_ = std::this_thread::get_id();
  record_->bridge_key = std::string(bridge_key);
  record_->opened = true;
  return Status::ok();
}

Result<std::unique_ptr<NativeWindow>> HeadlessPlatform::create_window(const WindowRequest& request,
                                                                      WindowEvents& events) {
  // The fault names one window, so others still open; the refused one gets no entry in the record.
  if (faults_.window_creation == request.entry.label) {
    return errors::platform("cannot create window " + request.entry.label);
  }
  record_->windows.push_back(HeadlessWindowRecord{request.entry.label,
                                                  request.entry.title,
                                                  request.address.to_string(),
                                                  request.entry.width,
                                                  request.entry.height,
                                                  std::nullopt,
                                                  {},
                                                  &events});
  return window_of(record_, request.entry.label, faults_.evaluate);
}

std::unique_ptr<NativeWindow> HeadlessPlatform::window_of(std::shared_ptr<Record> record,
                                                          std::string label, bool fail_scripts) {
  return std::make_unique<HeadlessWindow>(std::move(record), std::move(label), fail_scripts);
}

Status HeadlessPlatform::accept_menu_request(MenuRequest request) {
  // Logged before the fault is tested, so a refused request shows up in the record too.
  record_->menu_requests.push_back(request);
  if (faults_.menu_request == request) {
    return errors::platform("the event loop refused the menu request");
  }
  return Status::ok();
}

void HeadlessPlatform::show_about(const AboutMetadata& metadata) {
  // No label, as this box belongs to no window; HeadlessWindow::show_about gives its own.
  record_->about_boxes.emplace_back(std::nullopt, metadata);
}

int HeadlessPlatform::run_loop() {
  events_->ready();
  // The loop does not wait for work: it ends when the queue is empty or a quit code is set. With
  // A, B and C queued and A calling quit(3), B and C do not run and the result is 3; a queue that
  // just runs dry gives 0.
  while (!quit_code_) {
    Action action;
    {
      // Held only while taking the action out, so that the action can call then or post, which
      // take the same lock.
      std::lock_guard lock(queue_lock_);
      if (queue_.empty()) break;
      action = std::move(queue_.front());
      queue_.pop_front();
    }
    HeadlessEvents events(*events_, *record_);
    action(events);
  }
  std::lock_guard lock(queue_lock_);
  // From here on post refuses tasks, as nothing would run them.
  ended_ = true;
  return quit_code_.value_or(0);
}

void HeadlessPlatform::quit(int exit_code) {
  // The first code stands: quit(2) followed by quit(0) ends with 2.
  if (!quit_code_) quit_code_ = exit_code;
}

bool HeadlessPlatform::on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }

Status HeadlessPlatform::post(std::function<void()> task) {
  std::lock_guard lock(queue_lock_);
  if (ended_) return errors::platform("the event loop has ended");
  // Wrapped to fit the queue, a task takes its turn behind the actions already there.
  queue_.push_back([task = std::move(task)](HeadlessEvents&) { task(); });
  return Status::ok();
}

}  // namespace shell::headless

namespace shell {

// A program linked with the headless backend runs on an in-memory platform.
Builder Builder::create() {
  // Nothing is queued here, so the loop runs what the program itself posts and then returns.
  return create(std::make_unique<headless::HeadlessPlatform>(std::make_shared<headless::Record>()));
}

}  // namespace shell
