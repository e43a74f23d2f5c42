// The GTK 3 + WebKitGTK backend of the shell.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "gobject_ptr.hpp"
#include "gtk_commands.hpp"
#include "session_application.hpp"
#include "translation.hpp"
#include "shell/backend/platform.hpp"

namespace shell::gtk {

class GtkNativeWindow;

class GtkPlatform final : public Platform {
 public:
  GtkPlatform() = default;
  ~GtkPlatform() override;

  Status fill_random(std::span<std::uint8_t> out) override;
  Status run_on_config_thread(const std::function<void()>& body) override;
  void set_application_id(std::string_view identifier) override;
  // Opens the display and registers the application. A start that finds the application already
  // running hands over to it: the loop then ends at once with 0, before any window.
  Status open(PlatformEvents& events, std::string_view bridge_key) override;
  Result<std::unique_ptr<NativeWindow>> create_window(const WindowRequest& request,
                                                      WindowEvents& events) override;
  void show_about(const AboutMetadata& metadata) override;
  int run_loop() override;
  void quit(int exit_code) override;
  bool on_loop_thread() const override;
  Status post(std::function<void()> task) override;
  CommandBackend* command_backend() override { return &commands_; }
  const Translator& translator() const override { return translator_; }

  PlatformEvents& events() { return *events_; }
  // The registered application that windows join; null when there is none to join.
  GtkApplication* application() const { return session_ ? session_->application() : nullptr; }

 private:
  Result<WebKitWebContext*> web_context(const AppConfig& config);
  void present_windows();
  // Web test automation: the shared context accepts sessions, which drive the first window's view.
  void allow_automation(WebKitWebContext* context, const AppConfig& config);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                    gpointer data);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer data);

  GettextTranslator translator_;
  PlatformEvents* events_ = nullptr;
  std::string bridge_key_;
  bool automation_ = false;
  std::string automation_name_;
  std::string automation_version_;
  std::thread::id loop_thread_;
  GObjectPtr<WebKitWebContext> context_;
  std::string application_id_;
  std::optional<SessionApplication> session_;
  // In creation order: what a second start presents, and the first drives an automation session.
  std::vector<GtkNativeWindow*> windows_;
  std::vector<guint> signal_sources_;
  std::optional<int> exit_code_;
  bool looping_ = false;
  std::atomic<bool> ended_ = false;
  GtkCommandBackend commands_{*this};

  friend class GtkNativeWindow;
};

// Shows an About box for `metadata`, owned by `owner` (or by no window), without blocking.
void show_about_box(GtkWindow* owner, const AboutMetadata& metadata);

}  // namespace shell::gtk
