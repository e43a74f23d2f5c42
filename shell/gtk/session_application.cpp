// Registration of the program with the desktop session, its event loop, and the hand-over of a
// second start.
#include "session_application.hpp"

#include <utility>

namespace shell::gtk {

SessionApplication::SessionApplication(const std::string& identifier,
                                       std::function<void()> activated)
    : activated_(std::move(activated)) {
  if (!g_application_id_is_valid(identifier.c_str())) return;
  application_ = GObjectPtr<GtkApplication>::adopt(
      gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  GApplication* application = G_APPLICATION(application_.get());
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), this);

  // With no session bus at all GLib itself goes on as a non-unique application. A bus that is
  // there but refuses the registration leaves the run to go on alone as well: a user must still
  // get a window.
  GError* raw_error = nullptr;
  bool registered = g_application_register(application, nullptr, &raw_error) != FALSE;
  GErrorPtr error(raw_error);
  if (!registered) {
    g_application_set_flags(application, G_APPLICATION_NON_UNIQUE);
    registered = g_application_register(application, nullptr, nullptr) != FALSE;
  }
  if (!registered) {
    g_signal_handlers_disconnect_by_data(application, this);
    application_.reset();
  }
}

SessionApplication::~SessionApplication() {
  if (application_) g_signal_handlers_disconnect_by_data(application_.get(), this);
}

bool SessionApplication::hands_over() const {
  return application_ && g_application_get_is_remote(G_APPLICATION(application_.get()));
}

GtkApplication* SessionApplication::application() const {
  return hands_over() ? nullptr : application_.get();
}

void SessionApplication::run() {
  if (!application_) {
    gtk_main();
    return;
  }
  GApplication* application = G_APPLICATION(application_.get());
  // GApplication runs the loop while it is held, and only until quit() here: the windows' coming
  // and going is the core's to judge. A start that hands over sends the running copy the
  // request to come to the front (with this start's startup-notification id when it has one, for
  // the window manager) and returns. Either way the application leaves the bus at the end.
  const bool held = !hands_over();
  if (held) g_application_hold(application);
  g_application_run(application, 0, nullptr);
  if (held) g_application_release(application);
}

void SessionApplication::quit() {
  if (application_) {
    g_application_quit(G_APPLICATION(application_.get()));
  } else {
    gtk_main_quit();
  }
}

void SessionApplication::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<SessionApplication*>(data);
  if (self->activated_) self->activated_();
}

}  // namespace shell::gtk
