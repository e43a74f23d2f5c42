// A window of the GTK backend: a GtkWindow holding an optional menu bar above a WebKitWebView.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>

#include "gtk_platform.hpp"
#include "shell/backend/lease.hpp"

namespace shell::gtk {

class GtkNativeWebview final : public NativeWebview {
 public:
  explicit GtkNativeWebview(WebKitWebView* view) : view_(view) {}
  Status evaluate_script(std::string_view script) override;
  std::string url() const override;
  std::string document_address() const override { return committed_; }
  WebKitWebView* view() const { return view_; }
  // A document committed: the view shows it from now on.
  void committed();

 private:
  WebKitWebView* view_;  // owned by the window's widget tree
  std::string committed_;
};

class GtkNativeWindow final : public NativeWindow {
 public:
  static Result<std::unique_ptr<NativeWindow>> create(GtkPlatform& platform,
                                                      const WindowRequest& request,
                                                      WindowEvents& events,
                                                      WebKitWebContext* context);
  ~GtkNativeWindow() override;

  NativeWebview& webview() override { return webview_; }
  Status show_menu(const Menu* menu) override;
  Status deliver(std::string_view message) override;
  Status load(const Url& address) override;
  Status show_html(std::string_view html, std::string_view base) override;
  WindowFacts facts() const override;
  WebviewFacts webview_facts() const override;
  Status toggle_maximize() override;
  Status toggle_devtools() override;
  // A page's menu as a context menu, at `position` (physical pixels in the window) or the pointer.
  Status popup(const Menu& menu, std::optional<PhysicalPosition> position) override;
  void show_site_strip(const SiteStrip* strip) override;
  Status open_in_browser(std::string_view address) override;
  void show_about(const AboutMetadata& metadata) override;

  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  WebKitWebView* view() const { return webview_.view(); }
  GtkPlatform& platform() { return platform_; }
  void destroyed();
  void load_changed(WebKitLoadEvent load_event);
  // WebKit's load-failed: true when the shell shows its own page in place of the engine's.
  bool load_failed(const gchar* uri, const GError* error);
  void web_process_ended(WebKitWebProcessTerminationReason reason);
  // Closes the window as its close box would, without asking the core first.
  void close_now() { gtk_widget_destroy(window_); }

 private:
  GtkNativeWindow(GtkPlatform& platform, const WindowEntry& entry, WindowEvents& events,
                  GtkWidget* window, GtkWidget* box, WebKitWebView* view);
  // Shows menu_ with its shortcuts.
  void render();

  GtkPlatform& platform_;
  std::string label_;  // the record's, which the page reads among the webview's facts
  WindowEvents& events_;
  GtkWidget* window_;
  GtkWidget* box_;
  GtkWidget* menu_bar_ = nullptr;
  GtkWidget* site_strip_ = nullptr;  // among the window's bars
  // The address of the shell's own page asked for last, until a document commits.
  std::optional<std::string> shell_page_;
  GObjectPtr<GtkAccelGroup> accelerators_;  // the shortcuts of the menu shown
  std::optional<Menu> menu_;                // the menu bar shown
  GtkNativeWebview webview_;
  bool destroyed_ = false;
  bool recovering_ = false;  // while the core decides what follows the end of the web process
  Lease lease_;  // ended first: what the view keeps of the window reports nothing once it is gone
};

}  // namespace shell::gtk
