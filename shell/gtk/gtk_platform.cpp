#include "gtk_platform.hpp"

#include <glib-unix.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "downloads.hpp"
#include "gtk_window.hpp"
#include "permissions.hpp"
#include "test_hooks.hpp"
#include "webkit_handles.hpp"
#include "webview_environment.hpp"

namespace shell {

Builder Builder::create() { return create(std::make_unique<gtk::GtkPlatform>()); }

namespace gtk {
namespace {

// The thread creation error in run_on_config_thread spells this size out as 8MiB, so the two must
// change together.
constexpr std::size_t config_stack_size = 8 * 1024 * 1024;

// Lives on the starting thread's stack and only borrows the body, which holds because
// run_on_config_thread joins before it returns.
struct ConfigThread {
  const std::function<void()>* body;
};

// Catches everything because an exception that leaves a thread's start function ends the whole
// process.
void* config_thread_main(void* data) {
  auto* thread = static_cast<ConfigThread*>(data);
  // Linux limits thread names to 15 characters plus the terminator; a longer one is refused and
  // the thread keeps its old name.
  pthread_setname_np(pthread_self(), "corvel-config");
  try {
    (*thread->body)();
  } catch (...) {
    // The caller sees that nothing was produced and reports it.
  }
  return nullptr;
}

// GLib dispatches this from the main loop, not inside the signal handler, so ordinary code may run
// here. Keeping the source lets a second signal ask again, and keeps its id valid for the
// destructor to remove.
gboolean on_quit_signal(gpointer data) {
  static_cast<GtkPlatform*>(data)->events().quit_message();
  return G_SOURCE_CONTINUE;
}

gboolean on_ready(gpointer data) {
  static_cast<GtkPlatform*>(data)->events().ready();
  return G_SOURCE_REMOVE;
}

}  // namespace

// The signal sources hold a raw pointer to this object, so they must go before it does.
GtkPlatform::~GtkPlatform() {
  for (guint source : signal_sources_) g_source_remove(source);
}

Status GtkPlatform::fill_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errors::from_errno(errno, "getrandom failed");
    }
    filled += static_cast<std::size_t>(got);
  }
  return Status::ok();
}

Status GtkPlatform::run_on_config_thread(const std::function<void()>& body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, config_stack_size);
  ConfigThread thread{&body};
  pthread_t handle;
  int created = pthread_create(&handle, &attributes, config_thread_main, &thread);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    return errors::from_errno(created, "unable to create thread with 8MiB stack");
  }
  if (int joined = pthread_join(handle, nullptr); joined != 0) {
    return errors::from_errno(joined, "failed to join on thread");
  }
  return Status::ok();
}

// Takes effect only if called before open, which reads it for the program name, the window class
// and the session.
void GtkPlatform::set_application_id(std::string_view identifier) {
  application_id_ = std::string(identifier);
}

Status GtkPlatform::open(PlatformEvents& events, std::string_view bridge_key) {
  // Windows carry the identifier as their class and app id, which the desktop entry names
  // (StartupWMClass): docks and switchers then show the application's own icon.
  if (!application_id_.empty()) g_set_prgname(application_id_.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return Error{ErrorKind::unavailable, "failed to initialize GTK: cannot open the display"};
  }
  if (!application_id_.empty()) gdk_set_program_class(application_id_.c_str());
  events_ = &events;
  bridge_key_ = std::string(bridge_key);
  automation_ = webview_automation_requested();
  loop_thread_ = std::this_thread::get_id();
  session_.emplace(application_id_, [this] { present_windows(); });
  if (session_->hands_over()) return Status::ok();
  // SIGTERM and SIGINT are this platform's quit messages.
  signal_sources_.push_back(g_unix_signal_add(SIGTERM, on_quit_signal, this));
  signal_sources_.push_back(g_unix_signal_add(SIGINT, on_quit_signal, this));
  test_hooks::opened(bridge_key_);
  return Status::ok();
}

Result<WebKitWebContext*> GtkPlatform::web_context(const AppConfig& config) {
  if (context_) return context_.get();
  // The profile: the per-user data folder joined with the application identifier.
  GCharPtr folder(g_build_filename(g_get_user_data_dir(), config.identifier.c_str(), nullptr));
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) {
    return errors::from_errno(errno,
                              std::string("cannot create the profile folder ") + folder.get());
  }
  GCharPtr cache(g_build_filename(folder.get(), "cache", nullptr));
  close_remote_inspection(automation_);
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", folder.get(), "base-cache-directory", cache.get(), nullptr));
  auto context = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  GCharPtr cookies(g_build_filename(folder.get(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()),
                                               cookies.get(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  test_hooks::web_context_made(context.get());
  configure_web_context(context.get());
  take_downloads(context.get());
  keep_permissions(context.get(), folder.get());
  if (automation_) allow_automation(context.get(), config);
  context_ = std::move(context);
  return context_.get();
}

void GtkPlatform::allow_automation(WebKitWebContext* context, const AppConfig& config) {
  // Copied because a session can start long after this call, when the config may be gone.
  automation_name_ = config.product_name.value_or("");
  automation_version_ = config.version.value_or("");
  webkit_web_context_set_automation_allowed(context, TRUE);
  // The platform outlives the context it owns, and with it this handler.
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
}

void GtkPlatform::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                        gpointer data) {
  auto* self = static_cast<GtkPlatform*>(data);
  // The session names the program as the record does; its browserName must match the name.
  const ApplicationInfoPtr info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), self->automation_name_.c_str());
  std::array<guint64, 3> parts{};
  std::string_view rest = self->automation_version_;
  // Reads up to three numbers and stops at the first that does not parse, leaving the rest at
  // zero: "1.4.2-beta" gives 1, 4, 2, while "2.5" gives 2, 5, 0 and an empty version gives 0, 0,
  // 0.
  for (guint64& part : parts) {
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), part);
    if (error != std::errc{}) break;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  }
  webkit_application_info_set_version(info.get(), parts[0], parts[1], parts[2]);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

WebKitWebView* GtkPlatform::on_create_web_view(WebKitAutomationSession*, gpointer data) {
  // No new view: the session drives the first window's, which was made for it.
  auto* self = static_cast<GtkPlatform*>(data);
  // windows_ is in creation order, so front is the oldest window still alive.
  return self->windows_.empty() ? nullptr : self->windows_.front()->view();
}

Result<std::unique_ptr<NativeWindow>> GtkPlatform::create_window(const WindowRequest& request,
                                                                 WindowEvents& events) {
  auto context = web_context(request.config);
  if (!context) return context.error();
  return GtkNativeWindow::create(*this, request, events, *context);
}

void GtkPlatform::show_about(const AboutMetadata& metadata) { show_about_box(nullptr, metadata); }

void show_about_box(GtkWindow* owner, const AboutMetadata& metadata) {
  std::string text = about_text(metadata);
  std::string title = "About " + metadata.name.value_or("");
  GtkWidget* dialog = gtk_message_dialog_new(owner, GTK_DIALOG_DESTROY_WITH_PARENT,
                                             GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // Assistive technologies announce the box by its title rather than by its message type.
  atk_object_set_name(gtk_widget_get_accessible(dialog), title.c_str());
  // GTK 3 message dialogs no longer show the icon of their type; the About box has one.
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-information", GTK_ICON_SIZE_DIALOG);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_show(icon);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // OK, Esc and the close box all end in a response; the dialog then goes away by itself.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void GtkPlatform::present_windows() {
  for (GtkNativeWindow* window : windows_) gtk_window_present(window->gtk_window());
}

// The ready source is only queued here and fires once the loop turns, so the core hears of it from
// inside the loop. If quit came earlier, the loop is skipped and its code returned; a loop that
// ends without quit returns 0.
int GtkPlatform::run_loop() {
  // A start that hands over to the running copy of the program opens no window: its run only
  // passes the request on, and ends normally.
  if (!session_->hands_over()) g_idle_add(on_ready, this);
  if (!exit_code_) {
    looping_ = true;
    session_->run();
    looping_ = false;
  }
  ended_ = true;
  return exit_code_.value_or(0);
}

// The first code wins: quit(3) followed by quit(0) ends with 3. Outside the loop the code is just
// recorded, for run_loop to find.
void GtkPlatform::quit(int exit_code) {
  if (exit_code_) return;
  exit_code_ = exit_code;
  if (looping_) session_->quit();
}

// Before open the stored id is the default one, which matches no running thread, so the answer is
// false.
bool GtkPlatform::on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }

Status GtkPlatform::post(std::function<void()> task) {
  if (ended_) return errors::platform("the event loop has ended");
  auto* owned = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return Status::ok();
}

}  // namespace gtk
}  // namespace shell
