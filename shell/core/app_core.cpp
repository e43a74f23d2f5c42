// The portable heart of the shell: the builder, the application and its start-up order, windows
// created from the record, the setup hook, menus and the dispatch of backend events.
#include <cstdio>
#include <map>
#include <set>

#include "bridge.hpp"
#include "shell/app.hpp"
#include "shell/backend/platform.hpp"
#include "window_policy.hpp"
#include "z85.hpp"

namespace shell {

// The failure text is printed here because run() only puts it in the outcome. An ordinary exit has
// an empty failure and prints nothing.
int finish(const RunOutcome& outcome) {
  if (!outcome.failure.empty()) {
    std::fprintf(stderr, "%s\n", outcome.failure.c_str());
    std::fflush(stderr);
  }
  return outcome.exit_code;
}

namespace {

// Z85 encodes four bytes as five characters, so this must stay a multiple of four; 16 bytes give a
// key of 20 characters.
constexpr std::size_t bridge_key_bytes = 16;

class AppImpl;

MenuItem menu_item(MenuItemKind kind, std::string id, std::string label, bool enabled = true) {
  MenuItem item;
  item.kind = kind;
  item.id = std::move(id);
  item.label = std::move(label);
  item.enabled = enabled;
  return item;
}

class WebviewImpl final : public Webview {
 public:
  WebviewImpl(AppImpl& app, std::string label, NativeWebview& native)
      : app_(app), label_(std::move(label)), native_(native) {}
  const std::string& label() const override { return label_; }
  Status evaluate_script(std::string_view script) override;
  std::string url() const override { return native_.url(); }

 private:
  AppImpl& app_;
  std::string label_;
  NativeWebview& native_;
};

// A window of the application as the core keeps it: the program's Window, what it shows
// (WindowPolicy), and the sink of its backend's reports, bound to it.
class WindowImpl final : public Window, public WindowEvents {
 public:
  WindowImpl(AppImpl& app, std::string label) : app_(app), label_(std::move(label)) {}
  // The backend's window goes first: whatever it reports while it goes is told to nothing.
  ~WindowImpl() override { native_.reset(); }
  // Makes the window's backend side, which reports here from now on.
  Status open(Platform& platform, const WindowRequest& request, std::string product) {
    auto native = platform.create_window(request, *this);
    if (!native) return native.error();
    native_ = std::move(*native);
    webview_.emplace(app_, label_, native_->webview());
    policy_.emplace(*native_, request.address, std::move(product), platform.translator());
    return Status::ok();
  }

  const std::string& label() const override { return label_; }
  Webview& webview() override { return *webview_; }
  WindowPolicy& policy() { return *policy_; }

  // --- WindowEvents: nothing is told before the window is made, nor while it goes ---
  void page_load(const PageLoadEvent& event) override;
  void document_shown(std::string_view address, bool shell_page) override {
    if (native_) policy_->document_shown(address, shell_page);
  }
  void site_strip_used(SiteStripButton button) override {
    if (native_) policy_->site_strip_used(button);
  }
  void load_failed(const LoadFailure& failure) override {
    if (native_) policy_->load_failed(failure);
  }
  void content_process_ended(const ContentProcessEnd& end) override {
    if (native_) policy_->content_process_ended(end);
  }
  void menu_event(std::string_view id) override;
  void drag_drop(const DragDropEvent& event) override;
  void page_call(const PageCall& call, const PageReply& reply) override;
  void destroyed() override;

 private:
  AppImpl& app_;
  std::string label_;
  std::unique_ptr<NativeWindow> native_;  // null until made, and while it goes
  std::optional<WebviewImpl> webview_;
  std::optional<WindowPolicy> policy_;
};

class AppImpl final : public App, public PlatformEvents, public WindowDirectory {
 public:
  AppImpl(std::unique_ptr<Platform> platform, Context context, SetupHook setup,
          PageLoadHook page_load)
      : platform_(std::move(platform)),
        context_(std::move(context)),
        setup_(std::move(setup)),
        page_load_(std::move(page_load)) {}

  ~AppImpl() override {
    // Windows go before the platform that made them.
    windows_.clear();
  }

  // The bridge must exist before the platform opens, because the platform is given this object to
  // report to and the event handlers use the bridge without a check.
  Status open(std::string_view bridge_key) {
    // The groups reach windows through the core, which keeps their labels and decides what
    // reaches a page and which menu a window shows; what is app-wide they ask of the backend.
    bridge_ = std::make_unique<Bridge>(
        bridge_setup(context_, bridge_key, platform_->command_backend(), this));
    platform_->set_application_id(context_.config.identifier);
    return platform_->open(*this, bridge_key);
  }

  // --- App ---
  Window* find_window(std::string_view label) override { return find(label); }
  const AppConfig& config() const override { return context_.config; }
  const PackageInfo& package() const override { return context_.package; }

  Result<MenuItem> create_about_item(std::string label, AboutMetadata metadata) override {
    if (auto ok = accept_menu_request(MenuRequest::about_item); !ok) return ok.error();
    MenuItem item = menu_item(MenuItemKind::about, draw_id(), std::move(label));
    item.about = std::move(metadata);
    // A copy is kept under the drawn id, since a later menu event brings only the id and the about
    // box needs the metadata.
    about_items_[item.id] = *item.about;
    return item;
  }

  Result<MenuItem> create_text_item(std::string id, std::string label, bool enabled,
                                    std::optional<std::string> accelerator) override {
    if (auto ok = accept_menu_request(MenuRequest::text_item); !ok) return ok.error();
    if (drawn_ids_.count(id) != 0) {
      return errors::misuse("menu id \"" + id + "\" is already used by an item of the shell");
    }
    if (id.starts_with(page_item_id_prefix)) {
      return Error{ErrorKind::misuse, "menu id \"" + id + "\" begins with \"" +
                                          std::string(page_item_id_prefix) +
                                          "\", which the shell keeps for the items of pages"};
    }
    custom_ids_.insert(id);
    MenuItem item = menu_item(MenuItemKind::text, std::move(id), std::move(label), enabled);
    item.accelerator = std::move(accelerator);
    return item;
  }

  Result<MenuItem> create_separator() override {
    if (auto ok = accept_menu_request(MenuRequest::separator); !ok) return ok.error();
    return menu_item(MenuItemKind::separator, draw_id(), "");
  }

  Result<MenuItem> create_submenu(std::string label, bool enabled,
                                  std::vector<MenuItem> items) override {
    if (auto ok = accept_menu_request(MenuRequest::submenu); !ok) return ok.error();
    MenuItem item = menu_item(MenuItemKind::submenu, draw_id(), std::move(label), enabled);
    item.items = std::move(items);
    return item;
  }

  Result<Menu> create_menu(std::vector<MenuItem> items) override {
    if (auto ok = accept_menu_request(MenuRequest::menu); !ok) return ok.error();
    return Menu{draw_id(), std::move(items)};
  }

  // Hands back the menu that was installed before, or nothing the first time. The bridge and the
  // windows are given the stored copy, not the argument. The first window that cannot show it ends
  // the loop and its error is returned.
  Result<std::optional<Menu>> set_app_menu(Menu menu) override {
    if (auto ok = accept_menu_request(MenuRequest::install); !ok) return ok.error();
    std::optional<Menu> previous = std::move(app_menu_);
    app_menu_ = std::move(menu);
    bridge_->set_program_menu(app_menu_);
    for (auto& window : windows_) {
      if (auto shown = window->policy().show_program_menu(&*app_menu_); !shown) {
        return shown.error();
      }
    }
    return previous;
  }

  void on_menu_event(MenuEventHandler handler) override {
    menu_handlers_.push_back(std::move(handler));
  }

  // The callback is stored before the loop starts because ready() calls it from inside. A start-up
  // failure takes the place of the loop's own exit code, and the exit event is then not sent.
  RunOutcome run(RunEventCallback callback) override {
    run_callback_ = std::move(callback);
    int code = platform_->run_loop();
    if (!failure_.empty()) return RunOutcome::failed(failure_);
    if (run_callback_) run_callback_(*this, RunEvent::exit);
    return RunOutcome{code, {}};
  }

  // --- PlatformEvents ---
  void ready() override {
    for (const WindowEntry& entry : context_.config.windows) {
      if (!entry.create) continue;
      auto address = window_address(entry, context_.config);
      if (!address) return stop("Failed to setup app: " + address.error_text());
      auto window = std::make_unique<WindowImpl>(*this, entry.label);
      if (Status opened = window->open(*platform_, {entry, context_.config, *address},
                                       context_.config.product_name.value_or(""));
          !opened) {
        return stop("Failed to setup app: " + opened.error_text());
      }
      windows_.push_back(std::move(window));
    }
    if (setup_) {
      SetupHook hook = std::move(setup_);
      setup_ = nullptr;
      if (Status done = hook(*this); !done) {
        return stop("Failed to setup app: error encountered during setup hook: " +
                    done.error_text());
      }
    }
    if (run_callback_) run_callback_(*this, RunEvent::ready);
  }

  void startup_failed(std::string_view reason) override {
    stop("Failed to setup app: " + std::string(reason));
  }

  void menu_event(std::string_view id) override { menu_used(id, std::nullopt); }

  void tray_event(const TrayEvent& event) override { bridge_->page_tray_used(event); }

  void quit_message() override { platform_->quit(0); }

  // --- What the windows' reports lead to ---

  // An item was used in `window`'s menus, or in a menu of no window.
  void menu_used(std::string_view id, std::optional<std::reference_wrapper<NativeWindow>> window) {
    // A page's own item: its page hears of it, the program does not.
    if (id.starts_with(page_item_id_prefix)) {
      bridge_->page_menu_used(id);
      return;
    }
    if (auto about = about_items_.find(std::string(id)); about != about_items_.end()) {
      if (window) {
        window->get().show_about(about->second);
      } else {
        platform_->show_about(about->second);
      }
    }
    const MenuEvent event{std::string(id)};
    for (auto& handler : menu_handlers_) handler(*this, event);
  }

  void page_loaded(Webview& webview, const PageLoadEvent& event) {
    if (page_load_) page_load_(webview, event);
  }

  void window_destroyed(const WindowImpl& gone) {
    const std::string label = gone.label();
    bridge_->webview_gone(label);
    std::erase_if(windows_, [&](const auto& window) { return window.get() == &gone; });
    if (windows_.empty()) {
      if (run_callback_) run_callback_(*this, RunEvent::exit_requested);
      platform_->quit(0);
    }
  }

  Bridge& bridge() { return *bridge_; }
  WindowImpl* find(std::string_view label) {
    for (auto& window : windows_) {
      if (window->label() == label) return window.get();
    }
    return nullptr;
  }

  // --- WindowDirectory ---
  std::vector<std::string> labels() const override {
    std::vector<std::string> labels;
    for (const auto& window : windows_) labels.push_back(window->label());
    return labels;
  }
  WindowPolicy* find_policy(std::string_view label) override {
    WindowImpl* window = find(label);
    return window ? &window->policy() : nullptr;
  }

  Platform& platform() { return *platform_; }

 private:
  // Keeps only the first failure, then asks the loop to end; run() returns the stored line once
  // the loop has done so.
  void stop(std::string line) {
    if (failure_.empty()) failure_ = std::move(line);
    platform_->quit(RunOutcome::startup_failure_code);
  }

  // Menus change on the event-loop thread alone, on every backend; a backend may refuse more.
  Status accept_menu_request(MenuRequest request) {
    if (!platform_->on_loop_thread()) {
      return errors::misuse("menus can only be changed on the event-loop thread");
    }
    return platform_->accept_menu_request(request);
  }

  // Draws decimal numbers from a counter and passes over those the program has taken: if it
  // already uses "1", the first drawn id is "2". Drawn ids are remembered so that
  // create_text_item() can refuse them later.
  std::string draw_id() {
    std::string id;
    do {
      id = std::to_string(next_id_++);
    } while (custom_ids_.count(id) != 0);
    drawn_ids_.insert(id);
    return id;
  }

  // Members are destroyed from last to first, so the bridge, which uses the platform's command
  // backend, goes before the platform. Keep the platform first and the bridge last.
  std::unique_ptr<Platform> platform_;
  Context context_;
  SetupHook setup_;
  PageLoadHook page_load_;
  RunEventCallback run_callback_;
  std::vector<std::unique_ptr<WindowImpl>> windows_;
  std::vector<MenuEventHandler> menu_handlers_;
  std::optional<Menu> app_menu_;
  std::map<std::string, AboutMetadata> about_items_;
  std::set<std::string> custom_ids_;
  std::set<std::string> drawn_ids_;
  std::uint64_t next_id_ = 1;
  std::string failure_;
  std::unique_ptr<Bridge> bridge_;
};

void WindowImpl::page_load(const PageLoadEvent& event) {
  if (!native_) return;
  // The document that made the page's images, menus and tray icons is on its way out.
  if (event.kind == PageLoadKind::started) {
    policy_->document_started();
    app_.bridge().page_leaving(label_);
  }
  app_.page_loaded(*webview_, event);
}

void WindowImpl::menu_event(std::string_view id) {
  if (native_) app_.menu_used(id, *native_);
}

void WindowImpl::drag_drop(const DragDropEvent& event) {
  if (native_) app_.bridge().drag_drop(label_, event);
}

void WindowImpl::page_call(const PageCall& call, const PageReply& reply) {
  if (!native_) return;
  // When the engine names the calling document, the answer goes back only while a document of
  // its origin is shown: a late answer never reaches a site shown in its place, nor a window that
  // has gone meanwhile. Without a name, the engine itself ties the answer to the document that
  // called.
  if (!call.source) return app_.bridge().handle(label_, label_, call, reply);
  app_.bridge().handle(label_, label_, call,
                       [&app = app_, label = label_, caller = origin_of(*call.source),
                        reply](std::string_view answer) {
                         WindowImpl* window = app.find(label);
                         if (window != nullptr && window->policy().shows(caller)) reply(answer);
                       });
}

// The core drops this window in answer: nothing of it is touched after the call.
void WindowImpl::destroyed() {
  if (native_) app_.window_destroyed(*this);
}

// On the loop thread the script's own status is returned. From another thread the status only
// tells whether the request was posted, and the later result is discarded. The label and script
// are copied because the window may close and the caller's text may end before the loop gets to
// it.
Status WebviewImpl::evaluate_script(std::string_view script) {
  Platform& platform = app_.platform();
  if (platform.on_loop_thread()) return native_.evaluate_script(script);
  // Off the loop thread: hand the request to the loop, which finds the webview again by label.
  return platform.post([&app = app_, label = label_, text = std::string(script)] {
    if (Window* window = app.find_window(label)) (void)window->webview().evaluate_script(text);
  });
}

}  // namespace

struct Builder::State {
  std::unique_ptr<Platform> platform;
  std::string bridge_key;
  // create() returns a Builder and has no way to report an error, so a failed key draw waits here
  // until build() returns it.
  std::optional<Error> key_error;
  SetupHook setup;
  PageLoadHook page_load;
};

Builder::Builder(std::unique_ptr<State> state) : state_(std::move(state)) {}
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

Builder Builder::create(std::unique_ptr<Platform> platform) {
  auto state = std::make_unique<State>();
  state->platform = std::move(platform);
  std::uint8_t key[bridge_key_bytes];
  if (Status drawn = state->platform->fill_random(key); !drawn) {
    state->key_error = errors::because("cannot draw the bridge key", drawn.error());
  } else {
    state->bridge_key = *z85_encode(key);
  }
  std::fill(std::begin(key), std::end(key), std::uint8_t{0});
  return Builder(std::move(state));
}

Builder& Builder::setup(SetupHook hook) {
  state_->setup = std::move(hook);
  return *this;
}

Builder& Builder::on_page_load(PageLoadHook hook) {
  state_->page_load = std::move(hook);
  return *this;
}

Result<Context> Builder::build_context(const std::function<Result<Context>()>& make) {
  std::optional<Result<Context>> made;
  if (Status ran = state_->platform->run_on_config_thread([&] { made.emplace(make()); }); !ran) {
    return ran.error();
  }
  if (!made) return errors::platform("the generated configuration failed during its creation");
  if (!*made) {
    return errors::because("the generated configuration failed during its creation", made->error());
  }
  return std::move(*made);
}

// Uses up the builder: the platform and the hooks move into the application. The key error is
// checked before anything is moved, and an application that fails to open is destroyed here with
// its platform.
Result<std::unique_ptr<App>> Builder::build(Context context) && {
  if (state_->key_error) return *state_->key_error;
  auto app = std::make_unique<AppImpl>(std::move(state_->platform), std::move(context),
                                       std::move(state_->setup), std::move(state_->page_load));
  if (Status opened = app->open(state_->bridge_key); !opened) return opened.error();
  std::unique_ptr<App> result = std::move(app);
  return result;
}

}  // namespace shell
