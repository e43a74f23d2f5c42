// The program as an application of the desktop session. It registers on the session bus under
// the application identifier, so that a second start hands over to the run that is already going
// (whose window comes to the front) instead of opening the same browsing profile in a second
// process: two WebKit network processes on one profile can corrupt its storage.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "gobject_ptr.hpp"

namespace shell::gtk {

class SessionApplication {
 public:
  // Registers `identifier` (GTK must be initialised). `activated` runs on the loop thread each
  // time a later start hands over to this run. Without a session bus, or when the bus refuses the
  // registration, the run goes on as a plain application of its own.
  SessionApplication(const std::string& identifier, std::function<void()> activated);
  ~SessionApplication();
  SessionApplication(const SessionApplication&) = delete;
  SessionApplication& operator=(const SessionApplication&) = delete;

  // Whether another run of the application owns the identifier: this start then only asks it to
  // come to the front (run() does, and returns at once) and opens no window of its own.
  bool hands_over() const;
  // The application that windows join (for their app id), or null when this start hands over.
  GtkApplication* application() const;

  // Runs the event loop until quit(), then leaves the session bus.
  void run();
  void quit();

 private:
  static void on_activate(GApplication* application, gpointer data);

  GObjectPtr<GtkApplication> application_;
  std::function<void()> activated_;
};

}  // namespace shell::gtk
